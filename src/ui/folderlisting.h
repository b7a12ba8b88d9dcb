// SPDX-License-Identifier: MIT
// Reading a folder's names away from the window's thread, for the dialogs' lists: the names
// kept in one block of text, sorted as the lists show them, and handed to the list in batches
// of rows, one batch per turn of the window's loop. A folder of a hundred thousand entries, or
// one on a slow share, takes seconds to read; the window stays live meanwhile.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// `path` as the dialogs name a folder: absolute, without "." or ".." steps.
[[nodiscard]] QString absoluteFolderPath(const QString &path);

// Many names in one block of text: a folder of a hundred thousand entries costs a few
// megabytes, not one string object each.
class NameBlock
{
public:
    void append(QStringView name);
    [[nodiscard]] qsizetype size() const { return qsizetype(m_ends.size()); }
    [[nodiscard]] QStringView at(qsizetype i) const
    {
        const quint32 start = i == 0 ? 0 : m_ends[size_t(i) - 1];
        return QStringView(m_text).mid(start, m_ends[size_t(i)] - start);
    }
    void clear() { *this = {}; }
    // The names in the order the lists show them: by name regardless of letter case, then by
    // letter case.
    [[nodiscard]] NameBlock sortedByName() const;

private:
    QString m_text;
    std::vector<quint32> m_ends;
};

// One folder's entries as a list shows them: its sub-folders and the files it keeps, each by
// name. Hidden entries (names starting with a dot) are left out.
struct FolderListing
{
    NameBlock folders;
    NameBlock files;
};

// What of a folder to read: its sub-folders always; files only when `withFiles`, and then
// only those that match one of `fileNames` (wildcards, regardless of letter case; none: all).
struct FolderQuery
{
    QString folder;
    bool withFiles = false;
    QStringList fileNames;
};

// Reads one folder at a time on a thread of its own, which ends with its listing, so that no
// idle thread is left to wake later. A new read replaces the one under way; its result is
// dropped.
class FolderReader
{
public:
    FolderReader();
    // Waits for the read under way, which stops at its next entry.
    ~FolderReader();
    FolderReader(const FolderReader &) = delete;
    FolderReader &operator=(const FolderReader &) = delete;

    // Reads `query` and hands the listing to `done` on `context`'s thread, unless another read
    // or cancel() came first. `context` must outlive the reader.
    void read(FolderQuery query, QObject *context, std::function<void(FolderListing)> done);
    void cancel();

private:
    // The number of the read wanted now; a read whose number is no longer it stops.
    std::shared_ptr<std::atomic<quint64>> m_wanted = std::make_shared<std::atomic<quint64>>(0);
    QThreadPool m_thread;
};

// Grows a list's row count toward a total a batch at a time, one batch per turn of the loop,
// so that adding a hundred thousand rows never holds the window for long.
class RowFeed : public QObject
{
public:
    static constexpr int RowsPerTurn = 8192;

    explicit RowFeed(QObject *parent = nullptr);
    // Shows `total` rows from none: `grow`(first, count) adds each batch to the list's rows
    // (the list counts them itself); `done` runs once all are in.
    void start(qsizetype total, std::function<void(qsizetype first, qsizetype count)> grow, std::function<void()> done);
    // No more rows join; none are shown.
    void reset();
    [[nodiscard]] bool complete() const { return m_complete; }

private:
    void feed();

    qsizetype m_total = 0;
    qsizetype m_shown = 0;
    bool m_complete = false;
    std::function<void(qsizetype, qsizetype)> m_grow;
    std::function<void()> m_done;
    QTimer m_timer;
};
