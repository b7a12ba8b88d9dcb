// SPDX-License-Identifier: MIT
// Serial devices of the test's own: a list in place of the system's, a few typical devices,
// the JSON file through which the programs themselves take such a list, and a machine of the
// test's making on which the system lists them.
#pragma once

#include "reception/fileserialdevices.h"
#include "reception/serialdevices.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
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

// A program run with `devices` as the system lists them (SystemSerialDevices): in a user and
// mount namespace of its own, over a tty class folder of sysfs, a udev database and a /dev
// made for it, so that nothing of the machine's own devices shows and nothing of the machine
// is changed. Each path is /dev/NAME; it leads to its entry of `lines` (a pseudo-terminal the
// test holds), or is an empty file. Each stable path under /dev/serial/by-id leads to its
// device. What the test built lives in `ownFolder`, an empty folder of the test's own, over
// which the namespace mounts a file system of its own first.
struct DevicesMachine
{
    QString program;
    QStringList arguments;
    QProcessEnvironment environment;

    // Whether this machine can make such namespaces (unprivileged user namespaces allowed).
    [[nodiscard]] static bool available()
    {
        return !QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty()
            && QProcess::execute(QStringLiteral("unshare"),
                                 {QStringLiteral("--user"), QStringLiteral("--map-root-user"),
                                  QStringLiteral("--mount"), QStringLiteral("true")})
            == 0;
    }
};

inline DevicesMachine devicesMachine(const QList<SerialDevice> &devices, const QString &ownFolder,
                                     const QString &programPath, const QStringList &programArguments,
                                     const QMap<QString, QString> &lines = {},
                                     QProcessEnvironment environment = QProcessEnvironment::systemEnvironment())
{
    // The machine's own /dev stays reachable below the new one: every entry is bound in again.
    QString setup = QStringLiteral(
        "set -e; own=$1; shift; mount -t tmpfs none \"$own\"; mkdir \"$own/host\" \"$own/dev\";"
        " mount --rbind /dev \"$own/host\"; for entry in \"$own\"/host/*; do name=${entry##*/};"
        " if [ -L \"$entry\" ]; then cp -P \"$entry\" \"$own/dev/$name\";"
        " elif [ -d \"$entry\" ]; then mkdir \"$own/dev/$name\"; mount --rbind \"$entry\" \"$own/dev/$name\";"
        " else touch \"$own/dev/$name\"; mount --bind \"$entry\" \"$own/dev/$name\"; fi; done;"
        " mkdir -p \"$own/dev/serial/by-id\"; mount -t tmpfs none /sys/class/tty; mount -t tmpfs none /run/udev/data;");
    const auto quoted = [](QString text) {
        return QLatin1Char('\'') + text.replace(QLatin1Char('\''), QStringLiteral("'\\''")) + QLatin1Char('\'');
    };
    int usbMinor = 0;
    int legacyMinor = 64;
    for (const SerialDevice &device : devices) {
        const QString name = device.path.mid(5);
        const int major = device.isUsb() ? 188 : 4;
        const int minor = device.isUsb() ? usbMinor++ : legacyMinor++;
        setup +=
            QStringLiteral(
                " mkdir /sys/class/tty/%1; printf 'MAJOR=%2\\nMINOR=%3\\nDEVNAME=%1\\n' > /sys/class/tty/%1/uevent;"
                " ln -s ../../tty /sys/class/tty/%1/subsystem;")
                .arg(name)
                .arg(major)
                .arg(minor);
        QStringList properties{QStringLiteral("I:1")};
        const auto property = [&properties](const char *key, QString value) {
            if (!value.isEmpty())
                properties << QStringLiteral("E:%1=%2").arg(QLatin1String(key),
                                                            value.replace(QLatin1Char(' '), QLatin1Char('_')));
        };
        if (device.vendorId)
            property("ID_VENDOR_ID", QStringLiteral("%1").arg(*device.vendorId, 4, 16, QLatin1Char('0')));
        if (device.productId)
            property("ID_MODEL_ID", QStringLiteral("%1").arg(*device.productId, 4, 16, QLatin1Char('0')));
        property("ID_MODEL", device.description);
        property("ID_VENDOR", device.manufacturer);
        property("ID_SERIAL_SHORT", device.serialNumber);
        QStringList quotedProperties;
        for (const QString &line : properties)
            quotedProperties << quoted(line);
        setup += QStringLiteral(" printf '%s\\n' %1 > /run/udev/data/c%2:%3;")
                     .arg(quotedProperties.join(QLatin1Char(' ')))
                     .arg(major)
                     .arg(minor);
        setup += lines.contains(device.path)
            ? QStringLiteral(" ln -s %1 \"$own/dev/%2\";").arg(quoted(lines.value(device.path)), name)
            : QStringLiteral(" touch \"$own/dev/%1\";").arg(name);
        if (device.stablePath.startsWith(QLatin1String("/dev/serial/by-id/")))
            setup +=
                QStringLiteral(" ln -s ../../%1 \"$own/dev/serial/by-id/%2\";").arg(name, device.stablePath.mid(18));
    }
    setup += QStringLiteral(" mount --rbind \"$own/dev\" /dev; exec \"$@\"");
    DevicesMachine machine;
    machine.program = QStringLiteral("unshare");
    machine.arguments = QStringList{QStringLiteral("--user"),
                                    QStringLiteral("--map-root-user"),
                                    QStringLiteral("--mount"),
                                    QStringLiteral("sh"),
                                    QStringLiteral("-c"),
                                    setup,
                                    QStringLiteral("sh"),
                                    ownFolder,
                                    programPath}
        + programArguments;
    machine.environment = std::move(environment);
    // libudev checks that it reads the kernel's own sysfs unless told not to.
    machine.environment.insert(QStringLiteral("SYSTEMD_DEVICE_VERIFY_SYSFS"), QStringLiteral("0"));
    machine.environment.remove(QString::fromLatin1(TestSerialDevicesVariable));
    return machine;
}
