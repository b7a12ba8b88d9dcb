// SPDX-License-Identifier: MIT
#include "reconnectwatch.h"

#include "seriallink.h"

#include <QFileInfo>

ReconnectWatch::ReconnectWatch(SerialLink &link, QObject *parent)
    : QObject(parent)
    , m_link(link)
{
    m_check.setInterval(CheckIntervalMs);
    connect(&m_check, &QTimer::timeout, this, &ReconnectWatch::check);
}

void ReconnectWatch::start(const QString &name, qint32 bitRate)
{
    m_name = name;
    m_bitRate = bitRate;
    m_lastFailure.clear();
    m_check.start();
}

void ReconnectWatch::stop()
{
    m_check.stop();
}

void ReconnectWatch::check()
{
    // A dangling link is not the device: exists() follows links.
    if (!QFileInfo::exists(m_link.portMap.deviceFor(m_name)))
        return;
    qint16 portId = -1;
    if (m_link.OpenPort(m_name, m_bitRate, portId)) {
        // Just made, a device node may not yet have its permissions; the next look tries again.
        const QString reason = m_link.openFailureReason();
        if (reason != m_lastFailure) {
            m_lastFailure = reason;
            emit openFailed(reason);
        }
        return;
    }
    m_check.stop();
    emit reopened(portId);
}
