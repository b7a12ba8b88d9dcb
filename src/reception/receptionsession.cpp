// SPDX-License-Identifier: MIT
#include "receptionsession.h"

ReceptionSession::ReceptionSession(LineRenderer &renderer, ReceptionProgress::Clock clock, QObject *parent)
    : QObject(parent)
    , m_receiver(renderer)
    , m_driver(m_receiver, m_link)
    , m_reconnect(m_link)
    , m_progress(std::move(clock))
    , m_noPicture(m_receiver)
{
    // The receiver starts each opened port's stream afresh and stops with the port.
    connect(&m_link, &SerialLink::opened, this, [this] { m_receiver.arm(); });
    connect(&m_link, &SerialLink::closed, this, [this] { m_receiver.close(); });
    connect(&m_link, &SerialLink::bytesArrived, &m_driver, &ReceiveDriver::wake);
    connect(&m_link, &SerialLink::opened, &m_noPicture, [this] { m_noPicture.start(m_link.bitRate()); });
    connect(&m_link, &SerialLink::closed, &m_noPicture, &NoPictureWatch::stop);
    connect(&m_driver, &ReceiveDriver::progressed, &m_noPicture, &NoPictureWatch::bytesTaken);

    connect(&m_receiver, &Receiver::statusChanged, this, &ReceptionSession::statusChanged);
    connect(&m_receiver, &Receiver::pictureStarting, this, &ReceptionSession::pictureStarting);
    connect(&m_receiver, &Receiver::lineDrawn, this, &ReceptionSession::lineDrawn);
    connect(&m_receiver, &Receiver::pictureCompleted, this, &ReceptionSession::pictureCompleted);
    connect(&m_driver, &ReceiveDriver::progressed, this, [this] {
        m_progress.follow(m_receiver.position());
        emit progressed();
    });
    connect(&m_driver, &ReceiveDriver::starved, this, &ReceptionSession::starved);
    connect(&m_link, &SerialLink::portLost, this, &ReceptionSession::lost);
    connect(&m_reconnect, &ReconnectWatch::openFailed, this, &ReceptionSession::stillWaiting);
    connect(&m_reconnect, &ReconnectWatch::reopened, this, [this](qint16 portId) {
        m_portId = portId;
        m_driver.setReceiving(true);
        emit back(portId);
    });
    connect(&m_noPicture, &NoPictureWatch::noPicture, this, &ReceptionSession::noPicture);
}

void ReceptionSession::setDeviceLister(std::shared_ptr<const SerialDeviceLister> devices)
{
    m_link.setDeviceLister(std::move(devices));
}

void ReceptionSession::setReconnectInterval(std::chrono::milliseconds interval)
{
    m_reconnect.setCheckInterval(interval);
}

Failure ReceptionSession::open(const QString &name, qint32 bitRate)
{
    Failure failure = m_link.OpenPort(name, bitRate, m_portId);
    if (!failure) {
        m_name = name;
        m_bitRate = bitRate;
    }
    return failure;
}

void ReceptionSession::start()
{
    m_driver.setReceiving(true);
}

Failure ReceptionSession::start(const QString &name, qint32 bitRate)
{
    Failure failure = open(name, bitRate);
    if (!failure)
        start();
    return failure;
}

void ReceptionSession::play(CommPort &recording, qint32 bitRate)
{
    m_driver.setPort(recording);
    m_playing = true;
    m_receiver.arm();
    m_noPicture.start(bitRate);
    start();
}

void ReceptionSession::stop()
{
    m_driver.setReceiving(false);
    m_reconnect.stop();
    if (std::exchange(m_playing, false))
        m_noPicture.streamEnded();
    else if (!m_name.isEmpty())
        m_link.ClosePort();
}

void ReceptionSession::waitForReturn()
{
    m_driver.setReceiving(false);
    m_link.ClosePort();
    m_reconnect.start(m_name, m_bitRate);
}
