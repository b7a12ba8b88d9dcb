// SPDX-License-Identifier: MIT
// Serial devices of the test's own: a list in place of the system's, a few typical devices,
// and the JSON file through which the programs themselves take such a list.
#pragma once

#include "reception/fileserialdevices.h"
#include "reception/serialdevices.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QStringList>

class FakeSerialDevices : public SerialDeviceLister
{
public:
    explicit FakeSerialDevices(QList<SerialDevice> present = {})
        : devices(std::move(present))
    {
    }
    [[nodiscard]] QList<SerialDevice> presentDevices() const override
    {
        ++lookups;
        return devices;
    }
    [[nodiscard]] bool hasNoUart(const QString &path) const override { return withoutUart.contains(path); }
    [[nodiscard]] QList<PortlessAdapter> portlessAdapters() const override { return portless; }

    QList<SerialDevice> devices;
    // USB adapters plugged in without a port.
    QList<PortlessAdapter> portless;
    // Legacy ports whose nodes are there with no UART behind them.
    QStringList withoutUart;
    // How often the list was read.
    mutable int lookups = 0;
};

inline SerialDevice ftdiAdapter(
    const QString &path = QStringLiteral("/dev/ttyUSB0"),
    const QString &stablePath = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K5XYZ-if00-port0"))
{
    return {path,
            QStringLiteral("FT232R USB UART"),
            QStringLiteral("FTDI"),
            QStringLiteral("A10K5XYZ"),
            quint16(0x0403),
            quint16(0x6001),
            stablePath};
}

inline SerialDevice cp210xAdapter()
{
    return {QStringLiteral("/dev/ttyUSB1"),
            QStringLiteral("CP2102 USB to UART Bridge Controller"),
            QStringLiteral("Silicon Labs"),
            QStringLiteral("0001"),
            quint16(0x10c4),
            quint16(0xea60),
            QStringLiteral("/dev/serial/by-id/usb-Silicon_Labs_CP2102_USB_to_UART_Bridge_Controller_0001-if00-port0")};
}

// A UART on the main board: no USB ids, no stable name, nothing known of it.
inline SerialDevice boardPort()
{
    return {QStringLiteral("/dev/ttyS0"), {}, {}, {}, std::nullopt, std::nullopt, {}};
}

// The list as the programs read it from the file that LUMIDEX_TEST_SERIAL_DEVICES names;
// `withoutUart` are legacy ports there with no UART behind them.
inline QByteArray devicesJson(const QList<SerialDevice> &devices, const QStringList &withoutUart = {})
{
    QJsonArray list;
    for (const QString &path : withoutUart)
        list.append(QJsonObject{{QStringLiteral("path"), path}, {QStringLiteral("noUart"), true}});
    for (const SerialDevice &device : devices) {
        QJsonObject entry{{QStringLiteral("path"), device.path}};
        const auto text = [&entry](const char *key, const QString &value) {
            if (!value.isEmpty())
                entry.insert(QLatin1String(key), value);
        };
        text("description", device.description);
        text("manufacturer", device.manufacturer);
        text("serialNumber", device.serialNumber);
        text("stablePath", device.stablePath);
        if (device.vendorId)
            entry.insert(QStringLiteral("vendorId"), QString::number(*device.vendorId, 16));
        if (device.productId)
            entry.insert(QStringLiteral("productId"), QString::number(*device.productId, 16));
        list.append(entry);
    }
    return QJsonDocument(list).toJson();
}
