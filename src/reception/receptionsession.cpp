// SPDX-License-Identifier: MIT
#include "receptionsession.h"

ReceptionSession::ReceptionSession(ReceiverHost &host, ReceptionProgress::Clock clock)
    : m_receiver(m_renderer, host)
    , m_driver(m_receiver, m_link)
    , m_reconnect(m_link)
    , m_progress(std::move(clock))
    , m_noPicture(m_receiver)
{
    m_receiver.setObserver(&m_progress);
    // The receiver starts each opened port's stream afresh and stops with the port.
    QObject::connect(&m_link, &SerialLink::opened, &m_link, [this] { m_receiver.arm(); });
    QObject::connect(&m_link, &SerialLink::closed, &m_link, [this] { m_receiver.close(); });
    QObject::connect(&m_link, &SerialLink::bytesArrived, &m_driver, &ReceiveDriver::wake);
    QObject::connect(&m_link, &SerialLink::opened, &m_noPicture, [this] { m_noPicture.start(m_link.bitRate()); });
    QObject::connect(&m_link, &SerialLink::closed, &m_noPicture, &NoPictureWatch::stop);
    QObject::connect(&m_driver, &ReceiveDriver::progressed, &m_noPicture, &NoPictureWatch::bytesTaken);
}
