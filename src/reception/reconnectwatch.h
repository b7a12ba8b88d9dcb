// SPDX-License-Identifier: MIT
// Waits for a serial device that went away to come back under the same name, and reopens it
// with the same line settings. It looks about once a second whether the name leads to a file
// again (udev removes an adapter's links on unplugging and makes them again on re-plugging),
// so waiting costs next to nothing. A kernel name (/dev/ttyUSB0) may come back leading to
// another adapter: the name is reopened only when the device list names the device that was
// lost (by serial number and USB ids) behind it, or when the lost device had no identity.
#pragma once

#include "serialdevices.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <optional>

class SerialLink;

class ReconnectWatch : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds DefaultCheckInterval{1000};

    explicit ReconnectWatch(SerialLink &link, QObject *parent = nullptr);

    // How often it looks for the device.
    void setCheckInterval(std::chrono::milliseconds interval) { m_check.setInterval(interval); }

    // Waits for the device that `name` stands for (as OpenPort takes it) and opens it at
    // `bitRate` once it is there; the device lost is the one the link opened last.
    void start(const QString &name, qint32 bitRate);
    void stop();
    [[nodiscard]] bool waiting() const { return m_check.isActive(); }

signals:
    // The device is open again and the receiver armed; waiting has ended.
    void reopened(qint16 portId);
    // The device is there but does not open, or another device holds the name; said once for
    // each new reason.
    void openFailed(const QString &reason);

private:
    void check();

    SerialLink &m_link;
    QTimer m_check;
    QString m_name;
    std::optional<SerialDevice> m_lost;
    qint32 m_bitRate = 0;
    QString m_lastFailure;
};
