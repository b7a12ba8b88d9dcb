// SPDX-License-Identifier: MIT
#include "receivedriver.h"

#include "receiver.h"

#include <QElapsedTimer>
#include <QScopeGuard>

ReceiveDriver::ReceiveDriver(Receiver &receiver, CommPort &port, QObject *parent)
    : QObject(parent)
    , m_receiver(receiver)
    , m_port(&port)
{
    m_pass.setSingleShot(true);
    m_pass.setInterval(0);
    connect(&m_pass, &QTimer::timeout, this, &ReceiveDriver::runPass);
}

// Switching on or resuming steps from the event loop, after the caller's handler has ended.
void ReceiveDriver::setReceiving(bool on)
{
    m_receiving = on;
    if (on)
        schedulePass();
    else
        m_pass.stop();
}

void ReceiveDriver::setPaused(bool paused)
{
    m_paused = paused;
    if (!paused)
        schedulePass();
}

void ReceiveDriver::schedulePass()
{
    if (m_receiving && !m_paused && !m_pass.isActive())
        m_pass.start();
}

void ReceiveDriver::wake()
{
    if (m_inPass || m_pass.isActive()) {
        schedulePass();
        return;
    }
    runPass();
}

void ReceiveDriver::runPass()
{
    if (!m_receiving || m_paused || m_inPass)
        return;
    m_inPass = true;
    const auto passEnds = qScopeGuard([this] { m_inPass = false; });
    QElapsedTimer clock;
    clock.start();
    bool anyProgress = false;
    qint64 completed = m_receiver.position().picturesCompleted;
    for (int steps = 1;; ++steps) {
        if (!m_receiver.ReceiveStep(*m_port)) {
            if (anyProgress)
                emit progressed();
            emit starved();
            return;
        }
        anyProgress = true;
        // Each picture is heard of before the next one is taken: a listener that ends the run
        // there (a count reached) must not have the next greeting answered.
        if (const qint64 now = m_receiver.position().picturesCompleted; now != completed) {
            completed = now;
            anyProgress = false;
            emit progressed();
        }
        // A listener's slot (the end of a run, End pressed from a slot) may stop us.
        if (!m_receiving || m_paused)
            break;
        if (steps % 64 == 0 && clock.elapsed() >= PassBudgetMs) {
            m_pass.start();
            break;
        }
    }
    emit progressed();
}
