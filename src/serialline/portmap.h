// SPDX-License-Identifier: MIT
// How the port names "COM1" to "COM8" designate serial devices. By default on Linux "COMn"
// is /dev/ttyS(n-1); the settings file may map any of them to another device.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

class PortMap
{
public:
    // The names offered in the port list.
    [[nodiscard]] static QStringList portNames();
    // The device a port name stands for. A name that starts with "/" is a device path and is
    // used as it is; otherwise only its first 4 characters count ("COM1").
    [[nodiscard]] QString deviceFor(const QString &name) const;
    // Mappings from the settings file: "COM1" -> "/dev/ttyUSB0". Names are case-insensitive.
    void setMapping(const QMap<QString, QString> &mapping);
    // Maps one port name to a device, keeping the other mappings.
    void assign(const QString &comName, const QString &device);
    [[nodiscard]] static QString defaultDevice(const QString &comName);

private:
    QMap<QString, QString> m_mapping; // keys in upper case
};
