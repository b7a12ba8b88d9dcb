// SPDX-License-Identifier: MIT
// Serial devices of the test's own: a list in place of the system's, a few typical devices,
// and a machine of the test's making on which the programs themselves find them as the
// system lists them.
#pragma once

#include "owndevices.h"
#include "reception/serialdevices.h"

#include <QByteArray>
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

// Devices of the test's own as the system lists them (SystemSerialDevices), for the programs
// themselves: each program runs in a user and mount namespace of its own, over a tty class
// folder of sysfs, a udev database and a /dev made for it, so that nothing of the machine's
// own devices shows and nothing of the machine is changed, its port locks included. Each
// device's path is /dev/NAME; it leads to its entry of `lines` (a pseudo-terminal the test
// holds), or is an empty file. Each stable path under /dev/serial/by-id leads to its device.
namespace DevicesMachine {

// Whether this machine can make such namespaces (unprivileged user namespaces allowed).
[[nodiscard]] inline bool available()
{
    return !QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty()
        && !QStandardPaths::findExecutable(QStringLiteral("nsenter")).isEmpty()
        && QProcess::execute(QStringLiteral("unshare"),
                             {QStringLiteral("--user"), QStringLiteral("--map-root-user"), QStringLiteral("--mount"),
                              QStringLiteral("true")})
        == 0;
}

inline QString shellQuoted(QString text)
{
    return QLatin1Char('\'') + text.replace(QLatin1Char('\''), QStringLiteral("'\\''")) + QLatin1Char('\'');
}

// Shell commands that make `devices` in sysfs, the udev database and `devFolder`.
inline QString devicesScript(const QList<SerialDevice> &devices, const QMap<QString, QString> &lines,
                             const QString &devFolder)
{
    QString script;
    int usbMinor = 0;
    int legacyMinor = 64;
    for (const SerialDevice &device : devices) {
        const QString name = device.path.mid(5);
        const int major = device.isUsb() ? 188 : 4;
        const int minor = device.isUsb() ? usbMinor++ : legacyMinor++;
        script += QStringLiteral(" mkdir /sys/class/tty/%1; printf 'MAJOR=%2\\nMINOR=%3\\nDEVNAME=%1\\n'"
                                 " > /sys/class/tty/%1/uevent; ln -s ../../tty /sys/class/tty/%1/subsystem;")
                      .arg(name)
                      .arg(major)
                      .arg(minor);
        // What udev's rules would have found of a USB device; blanks become underscores there.
        QStringList properties{shellQuoted(QStringLiteral("I:1"))};
        const auto property = [&properties](const char *key, QString value) {
            if (!value.isEmpty())
                properties << shellQuoted(QStringLiteral("E:%1=%2").arg(
                    QLatin1String(key), value.replace(QLatin1Char(' '), QLatin1Char('_'))));
        };
        if (device.vendorId)
            property("ID_VENDOR_ID", QStringLiteral("%1").arg(*device.vendorId, 4, 16, QLatin1Char('0')));
        if (device.productId)
            property("ID_MODEL_ID", QStringLiteral("%1").arg(*device.productId, 4, 16, QLatin1Char('0')));
        property("ID_MODEL", device.description);
        property("ID_VENDOR", device.manufacturer);
        property("ID_SERIAL_SHORT", device.serialNumber);
        script += QStringLiteral(" printf '%s\\n' %1 > /run/udev/data/c%2:%3;")
                      .arg(properties.join(QLatin1Char(' ')))
                      .arg(major)
                      .arg(minor);
        script += lines.contains(device.path) ? QStringLiteral(" [ -L %2/%3 ] || ln -s %1 %2/%3;")
                                                    .arg(shellQuoted(lines.value(device.path)), devFolder, name)
                                              : QStringLiteral(" touch %1/%2;").arg(devFolder, name);
        if (device.stablePath.startsWith(QLatin1String("/dev/serial/by-id/")))
            script +=
                QStringLiteral(" ln -s ../../%1 %2/serial/by-id/%3;").arg(name, devFolder, device.stablePath.mid(18));
    }
    return script;
}

// The command that runs the shell commands `setup` as root of a user and mount namespace of
// their own; what follows it are the arguments of `setup` ($1 ...).
[[nodiscard]] inline QStringList unshared(const QString &setup)
{
    return {QStringLiteral("unshare"),
            QStringLiteral("--user"),
            QStringLiteral("--map-root-user"),
            QStringLiteral("--mount"),
            QStringLiteral("sh"),
            QStringLiteral("-c"),
            setup,
            QStringLiteral("sh")};
}

// The command before a program's own that runs it with `devices`. What the namespace builds
// lives in `ownFolder`, an empty folder of the test's own, over which it mounts a file system
// of its own first: the machine's /dev stays untouched, and is bound entry by entry into the
// new one, but for its serial devices.
[[nodiscard]] inline QStringList wrapper(const QList<SerialDevice> &devices, const QString &ownFolder,
                                         const QMap<QString, QString> &lines = {})
{
    const QString setup =
        QStringLiteral(
            "set -e; own=$1; shift; mount -t tmpfs none \"$own\"; mkdir \"$own/host\" \"$own/dev\";"
            " mount --rbind /dev \"$own/host\"; for entry in \"$own\"/host/*; do name=${entry##*/};"
            // The machine's own serial devices stay out: the test's take their names.
            " case $name in ttyS*|ttyUSB*|ttyACM*|ttyAMA*|rfcomm*|serial) continue;; esac;"
            " if [ -L \"$entry\" ]; then cp -P \"$entry\" \"$own/dev/$name\";"
            " elif [ -d \"$entry\" ]; then mkdir \"$own/dev/$name\"; mount --rbind \"$entry\" \"$own/dev/$name\";"
            " else touch \"$own/dev/$name\"; mount --bind \"$entry\" \"$own/dev/$name\"; fi; done;"
            " mkdir -p \"$own/dev/serial/by-id\"; mount -t tmpfs none /sys/class/tty; mount -t tmpfs none "
            "/run/udev/data;")
        + ownLockFolders() + QLatin1Char(';') + devicesScript(devices, lines, QStringLiteral("\"$own/dev\""))
        + QStringLiteral(" mount --rbind \"$own/dev\" /dev; exec \"$@\"");
    return unshared(setup) << ownFolder;
}

// `environment` for a program run through wrapper(): libudev checks that it reads the
// kernel's own sysfs unless told not to.
[[nodiscard]] inline QProcessEnvironment environment(QProcessEnvironment environment)
{
    environment.insert(QStringLiteral("SYSTEMD_DEVICE_VERIFY_SYSFS"), QStringLiteral("0"));
    return environment;
}

// Runs the shell commands `script` in the namespace of the running program `pid` (started
// through wrapper()); whether they all ran. Only where the tty class folder is the namespace's
// own, never the machine's.
[[nodiscard]] inline bool enter(qint64 pid, const QString &script)
{
    return QProcess::execute(QStringLiteral("nsenter"),
                             {QStringLiteral("--target"), QString::number(pid), QStringLiteral("--user"),
                              QStringLiteral("--mount"), QStringLiteral("--preserve-credentials"), QStringLiteral("sh"),
                              QStringLiteral("-c"),
                              QStringLiteral("set -e; [ \"$(stat -f -c %T /sys/class/tty)\" = tmpfs ]; ") + script})
        == 0;
}

// The devices `pulled` of the running program `pid` pulled out and `devices` plugged in
// instead, as the kernel and udev would change them; whether it was done.
[[nodiscard]] inline bool replug(qint64 pid, const QList<SerialDevice> &pulled, const QList<SerialDevice> &devices,
                                 const QMap<QString, QString> &lines = {})
{
    QString script = QStringLiteral("rm -rf /sys/class/tty/* /run/udev/data/*;");
    for (const SerialDevice &device : pulled) {
        script += QStringLiteral(" rm -f %1;").arg(shellQuoted(device.path));
        if (device.stablePath.startsWith(QLatin1String("/dev/serial/by-id/")))
            script += QStringLiteral(" rm -f %1;").arg(shellQuoted(device.stablePath));
    }
    return enter(pid, script + devicesScript(devices, lines, QStringLiteral("/dev")));
}

} // namespace DevicesMachine
