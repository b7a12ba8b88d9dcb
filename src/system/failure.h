// SPDX-License-Identifier: MIT
// What an operation that can fail gives back, for every layer and tool alike. A `Failure` is
// nothing when the operation went through, and otherwise what the user is told of why; it tests
// true when something failed, as the port's OpenPort result always has. An `Outcome<T>` is the
// value an operation makes, or its failure. A std::optional stays what it is elsewhere: a value
// that may be absent (a key the file lacks, a name that has no extension to take).
#pragma once

#include <QString>

#include <optional>
#include <utility>

class [[nodiscard]] Failure
{
public:
    // Nothing failed.
    Failure() = default;
    // Failed, for the reason `text` gives the user.
    explicit Failure(QString text)
        : m_text(std::move(text))
        , m_failed(true)
    {
    }

    explicit operator bool() const { return m_failed; }
    // Why it failed; empty when nothing did.
    [[nodiscard]] const QString &text() const { return m_text; }

    friend bool operator==(const Failure &, const Failure &) = default;

private:
    QString m_text;
    bool m_failed = false;
};

template<typename T> class [[nodiscard]] Outcome
{
public:
    Outcome(T value)
        : m_value(std::move(value))
    {
    }
    // `failure` is one that failed.
    Outcome(Failure failure)
        : m_failure(std::move(failure))
    {
        Q_ASSERT(m_failure);
    }

    // Nothing when the value was made.
    [[nodiscard]] const Failure &failure() const { return m_failure; }
    // Only when failure() is nothing.
    [[nodiscard]] T &operator*() { return *m_value; }
    [[nodiscard]] const T &operator*() const { return *m_value; }
    T *operator->() { return &*m_value; }
    const T *operator->() const { return &*m_value; }

private:
    std::optional<T> m_value;
    Failure m_failure;
};
