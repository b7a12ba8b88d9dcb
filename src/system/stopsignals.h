// SPDX-License-Identifier: MIT
// Turns SIGINT, SIGTERM and SIGHUP into a signal of the event loop, so that a run ends
// between receiver steps and never inside one. The handler only writes to an eventfd. Only the
// first of them is caught: a second one ends the process at once, as if nothing caught it.
// A stop that no event loop takes up within TakeUpSeconds ends the process as the signal's
// default action would (values changed in the window are in the settings file by then).
#pragma once

#include <QObject>

class QSocketNotifier;

class StopSignals : public QObject
{
    Q_OBJECT

public:
    static constexpr unsigned TakeUpSeconds = 5;

    explicit StopSignals(QObject *parent = nullptr);
    ~StopSignals() override;

    // False when the eventfd or the handlers could not be set up.
    [[nodiscard]] bool install();
    // Whether a stop signal has been taken up by an event loop.
    [[nodiscard]] bool received() const { return m_received; }

    // For the last steps, once the program's own work is done: should taking down the
    // application object take over TakeUpSeconds, the process ends there with `exitCode`.
    // Call it with no StopSignals left, which would cancel the deadline.
    static void endWithinTakeUpTime(int exitCode);

signals:
    void stopRequested(int signalNumber);

private:
    void drain();

    QSocketNotifier *m_notifier = nullptr;
    bool m_received = false;
};
