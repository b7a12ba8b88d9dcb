// SPDX-License-Identifier: MIT
// Steps the receiver from the event loop without spinning: it keeps stepping while steps make
// progress and, once a step finds nothing to do, waits for the port to report new bytes.
// Passes are short and run from a zero timer, so window events, and the nested loops of
// modal windows, go on between them.
#pragma once

#include <QObject>
#include <QTimer>

class CommPort;
class Receiver;

class ReceiveDriver : public QObject
{
    Q_OBJECT

public:
    ReceiveDriver(Receiver &receiver, CommPort &port, QObject *parent = nullptr);

    // Steps read from `port` from now on (not owned); while reception is off.
    void setPort(CommPort &port) { m_port = &port; }

    // Reception on or off; on schedules a pass at once.
    void setReceiving(bool on);
    [[nodiscard]] bool receiving() const { return m_receiving; }
    // While paused no step runs; bytes wait in the port's queue.
    void setPaused(bool paused);
    [[nodiscard]] bool paused() const { return m_paused; }
    // New bytes are waiting: step again, at once unless a pass is already running (the
    // port's notification then costs one turn of the event loop, not two).
    void wake();

    // Longest time one pass may step before the event loop gets its turn.
    static constexpr int PassBudgetMs = 5;

signals:
    // A step found nothing to do; the driver now waits for wake().
    void starved();
    // A pass made progress (the window refreshes its progress display from here); also at
    // once after each completed picture, before the next byte is read.
    void progressed();

private:
    void runPass();
    void schedulePass();

    Receiver &m_receiver;
    CommPort *m_port;
    QTimer m_pass;
    bool m_receiving = false;
    bool m_paused = false;
    bool m_inPass = false;
};
