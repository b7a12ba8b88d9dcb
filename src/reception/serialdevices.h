// SPDX-License-Identifier: MIT
// The serial devices present on this machine, as the system lists them: path, description,
// maker, serial number, USB ids and the stable name udev gives them. Behind a small interface
// so that tests can give the classes that take one a list of their own.
#pragma once

#include "portlessadapters.h"

#include <QList>
#include <QMap>
#include <QString>

#include <memory>
#include <optional>

struct SerialDevice
{
    QString path;         // /dev/ttyUSB0
    QString description;  // "FT232R USB UART"
    QString manufacturer; // "FTDI"
    QString serialNumber;
    std::optional<quint16> vendorId;
    std::optional<quint16> productId;
    // /dev/serial/by-id/…: the same adapter keeps it across re-plugging and reboots. Empty
    // where udev made none.
    QString stablePath;

    // A USB adapter (or a USB device with a serial port of its own) has USB ids.
    [[nodiscard]] bool isUsb() const { return vendorId.has_value(); }
    // The name to remember the device by: the stable one where there is one.
    [[nodiscard]] QString preferredPath() const { return stablePath.isEmpty() ? path : stablePath; }
    // "0403:6001", empty when not known.
    [[nodiscard]] QString usbIds() const;
    // "FT232R USB UART, FTDI, serial A10K5XYZ": what is known of it, without paths, in the
    // user's language.
    [[nodiscard]] QString summary() const;
    // One line of a port listing: the path, what is known of it, the stable path; the same in
    // every language, as scripts read it.
    [[nodiscard]] QString listLine() const;

    friend bool operator==(const SerialDevice &, const SerialDevice &) = default;
};

class SerialDeviceLister
{
public:
    virtual ~SerialDeviceLister() = default;
    // Ordered by path.
    [[nodiscard]] virtual QList<SerialDevice> presentDevices() const = 0;
    // A legacy port (/dev/ttyS*) whose node is there although the kernel found no UART
    // behind it: opening it may work, but nothing can ever arrive.
    [[nodiscard]] virtual bool hasNoUart(const QString &path) const = 0;
    // USB serial adapters plugged in without a port, and why.
    [[nodiscard]] virtual QList<PortlessAdapter> portlessAdapters() const { return {}; }
};

// The system's list (QSerialPortInfo), with the stable names found in `stableFolder`.
class SystemSerialDevices : public SerialDeviceLister
{
public:
    explicit SystemSerialDevices(QString stableFolder = QStringLiteral("/dev/serial/by-id"));
    [[nodiscard]] QList<SerialDevice> presentDevices() const override;
    [[nodiscard]] bool hasNoUart(const QString &path) const override;
    [[nodiscard]] QList<PortlessAdapter> portlessAdapters() const override;

private:
    QString m_stableFolder;
};

// The list the programs use: the system's. Tests of the classes that take a lister give them
// one of their own instead.
[[nodiscard]] std::unique_ptr<SerialDeviceLister> makeSerialDeviceLister();

// Whether the kernel reports no UART behind the legacy port `path` leads to, as its "type"
// file in `ttyClassFolder` says (0: none). False for other devices and where it cannot tell.
[[nodiscard]] bool legacyPortWithoutUart(const QString &path,
                                         const QString &ttyClassFolder = QStringLiteral("/sys/class/tty"));

// A character device, or a link to one: what a serial port, a pseudo-terminal or a Bluetooth
// serial link is.
[[nodiscard]] bool isCharacterDevice(const QString &path);

// Links in `folder` that lead to a device, by the device's canonical path; the first name in
// sorted order where several lead to one.
[[nodiscard]] QMap<QString, QString> stableNamesIn(const QString &folder);

// The device of `devices` that `path` stands for: its path, its stable path, or another name
// of the same file.
[[nodiscard]] std::optional<SerialDevice> findDevice(const QList<SerialDevice> &devices, const QString &path);

// `devices` ordered by path, as a lister gives them.
[[nodiscard]] QList<SerialDevice> sortedByPath(QList<SerialDevice> devices);

// The USB adapters among `devices`.
[[nodiscard]] QList<SerialDevice> usbAdapters(const QList<SerialDevice> &devices);
