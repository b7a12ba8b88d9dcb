#include "receivedriver.h"

#include "receiver.h"

#include <QElapsedTimer>

ReceiveDriver::ReceiveDriver(Receiver &receiver, CommPort &port, QObject *parent)
    : QObject(parent)
    , m_receiver(receiver)
    , m_port(port)
{
    m_pass.setSingleShot(true);
    m_pass.setInterval(0);
    connect(&m_pass, &QTimer::timeout, this, &ReceiveDriver::runPass);
}

void ReceiveDriver::setReceiving(bool on)
{
    m_receiving = on;
    if (on)
        wake();
    else
        m_pass.stop();
}

void ReceiveDriver::setPaused(bool paused)
{
    m_paused = paused;
    if (!paused)
        wake();
}

void ReceiveDriver::wake()
{
    if (m_receiving && !m_paused && !m_pass.isActive())
        m_pass.start();
}

void ReceiveDriver::runPass()
{
    if (!m_receiving || m_paused)
        return;
    QElapsedTimer clock;
    clock.start();
    bool anyProgress = false;
    for (int steps = 1;; ++steps) {
        if (!m_receiver.ReceiveStep(m_port)) {
            if (anyProgress)
                emit progressed();
            emit starved();
            return;
        }
        anyProgress = true;
        // A host's handler (the end of a run, End pressed from a callback) may stop us.
        if (!m_receiving || m_paused)
            break;
        if (steps % 64 == 0 && clock.elapsed() >= PassBudgetMs) {
            m_pass.start();
            break;
        }
    }
    emit progressed();
}
