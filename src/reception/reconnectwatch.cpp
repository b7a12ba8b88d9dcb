// SPDX-License-Identifier: MIT
#include "reconnectwatch.h"

#include "seriallink.h"

#include <QFileInfo>

namespace {
// What the device list tells one adapter from another by. A device without any (a UART on
// the main board, a pseudo-terminal) is known by its name alone.
[[nodiscard]] bool hasIdentity(const SerialDevice &device)
{
    return !device.serialNumber.isEmpty() || device.vendorId || device.productId;
}

[[nodiscard]] bool sameIdentity(const SerialDevice &a, const SerialDevice &b)
{
    return a.serialNumber == b.serialNumber && a.vendorId == b.vendorId && a.productId == b.productId;
}

[[nodiscard]] QString described(const SerialDevice &device)
{
    QStringList known;
    if (!device.summary().isEmpty())
        known << device.summary();
    if (!device.usbIds().isEmpty())
        known << device.usbIds();
    return known.join(QStringLiteral(", "));
}
} // namespace

ReconnectWatch::ReconnectWatch(SerialLink &link, QObject *parent)
    : QObject(parent)
    , m_link(link)
{
    m_check.setInterval(DefaultCheckInterval);
    connect(&m_check, &QTimer::timeout, this, &ReconnectWatch::check);
}

void ReconnectWatch::start(const QString &name, qint32 bitRate)
{
    m_name = name;
    m_bitRate = bitRate;
    m_lost = m_link.openedDevice();
    m_lastFailure.clear();
    m_check.start();
}

void ReconnectWatch::stop()
{
    m_check.stop();
}

void ReconnectWatch::check()
{
    const auto failed = [this](const QString &reason) {
        if (reason != m_lastFailure) {
            m_lastFailure = reason;
            emit openFailed(reason);
        }
    };
    // A dangling link is not the device: exists() follows links.
    const QString device = m_link.portMap.deviceFor(m_name);
    if (!QFileInfo::exists(device))
        return;
    if (m_lost && hasIdentity(*m_lost)) {
        // Not opened before it is known to be the one: opening toggles the lines of whatever
        // is there. A device the list does not know yet is waited for.
        const std::optional<SerialDevice> present = findDevice(m_link.deviceLister().presentDevices(), device);
        if (!present)
            return;
        if (!sameIdentity(*present, *m_lost)) {
            failed(tr("another device holds %1 (%2); waiting for %3")
                       .arg(device, described(*present), described(*m_lost)));
            return;
        }
    }
    qint16 portId = -1;
    if (const Failure failure = m_link.OpenPort(m_name, m_bitRate, portId)) {
        // Just made, a device node may not yet have its permissions; the next look tries again.
        failed(failure.text());
        return;
    }
    m_check.stop();
    emit reopened(portId);
}
