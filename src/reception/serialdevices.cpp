// SPDX-License-Identifier: MIT
#include "serialdevices.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <QStringList>

#include <algorithm>

#include <sys/stat.h>

namespace {

// Pads to four hex digits with leading zeros, so 0x403 becomes "0403", the form in which USB ids
// are usually written.
QString hexId(quint16 id)
{
    return QStringLiteral("%1").arg(id, 4, 16, QLatin1Char('0'));
}

} // namespace

QString SerialDevice::usbIds() const
{
    // These test whether an id is present, not its value: an id of 0 that was reported still
    // counts. One id without the other gives an empty string.
    if (!vendorId || !productId)
        return {};
    return hexId(*vendorId) + QLatin1Char(':') + hexId(*productId);
}

QString SerialDevice::summary() const
{
    QStringList known;
    // Empty parts are skipped so that the join leaves no stray commas; a device with nothing known
    // gives an empty string.
    for (const QString &part : {description, manufacturer})
        if (!part.isEmpty())
            known << part;
    if (!serialNumber.isEmpty())
        known << QCoreApplication::translate("SerialDevice", "serial %1").arg(serialNumber);
    return known.join(QStringLiteral(", "));
}

QString SerialDevice::listLine() const
{
    // Two blanks between fields: descriptions have blanks of their own. Scripts read these
    // lines, so they are the same in every language.
    QStringList fields{path};
    // Missing fields are left out, not held open by a blank, so only the path has a fixed position
    // in the line.
    for (const QString &part : {description, manufacturer})
        if (!part.isEmpty())
            fields << part;
    if (!serialNumber.isEmpty())
        fields << QStringLiteral("serial %1").arg(serialNumber);
    if (!usbIds().isEmpty())
        fields << usbIds();
    if (!stablePath.isEmpty())
        fields << stablePath;
    return fields.join(QStringLiteral("  "));
}

SystemSerialDevices::SystemSerialDevices(QString stableFolder)
    : m_stableFolder(std::move(stableFolder))
{
}

QList<SerialDevice> SystemSerialDevices::presentDevices() const
{
    const QMap<QString, QString> stable = stableNamesIn(m_stableFolder);
    QList<SerialDevice> devices;
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &port : ports) {
        SerialDevice device;
        device.path = port.systemLocation();
        device.description = port.description();
        device.manufacturer = port.manufacturer();
        device.serialNumber = port.serialNumber();
        // Ids stay unset, not 0, when the port has none: isUsb() and usbIds() go by presence.
        if (port.hasVendorIdentifier())
            device.vendorId = port.vendorIdentifier();
        if (port.hasProductIdentifier())
            device.productId = port.productIdentifier();
        // The stable names are keyed by canonical path, so the port's path is resolved the same
        // way before the lookup. Without a match, value() gives an empty string and stablePath
        // stays empty.
        const QString canonical = QFileInfo(device.path).canonicalFilePath();
        device.stablePath = stable.value(canonical.isEmpty() ? device.path : canonical);
        devices << device;
    }
    return sortedByPath(std::move(devices));
}

bool SystemSerialDevices::hasNoUart(const QString &path) const
{
    return legacyPortWithoutUart(path);
}

QList<PortlessAdapter> SystemSerialDevices::portlessAdapters() const
{
    // The leading :: picks the free function; without it this method would call itself without
    // end.
    return ::portlessAdapters();
}

std::unique_ptr<SerialDeviceLister> makeSerialDeviceLister()
{
    return std::make_unique<SystemSerialDevices>();
}

QMap<QString, QString> stableNamesIn(const QString &folder)
{
    QMap<QString, QString> names;
    // QDir::System is needed because links to device nodes are listed as system entries. The sort
    // by name decides which link wins below.
    const QFileInfoList links =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &link : links) {
        if (!link.isSymLink())
            continue;
        const QString target = link.canonicalFilePath();
        // A dangling link has no canonical path and is dropped.
        if (!target.isEmpty() && !names.contains(target))
            names.insert(target, link.absoluteFilePath());
    }
    return names;
}

std::optional<SerialDevice> findDevice(const QList<SerialDevice> &devices, const QString &path)
{
    // A device without a stable name has an empty stablePath, which an empty path would match
    // below.
    if (path.isEmpty())
        return std::nullopt;
    for (const SerialDevice &device : devices) {
        if (device.path == path || device.stablePath == path)
            return device;
    }
    // Another name of the same file: a link of the user's own, or a stable name the list did
    // not know.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // Without this, a path that leads nowhere would equal any listed device whose own path no
    // longer resolves, as both give an empty string.
    if (canonical.isEmpty())
        return std::nullopt;
    for (const SerialDevice &device : devices) {
        if (QFileInfo(device.path).canonicalFilePath() == canonical)
            return device;
    }
    return std::nullopt;
}

QList<SerialDevice> usbAdapters(const QList<SerialDevice> &devices)
{
    QList<SerialDevice> adapters;
    std::copy_if(devices.begin(), devices.end(), std::back_inserter(adapters),
                 [](const SerialDevice &device) { return device.isUsb(); });
    return adapters;
}

QList<SerialDevice> sortedByPath(QList<SerialDevice> devices)
{
    // Plain string order, not numeric: /dev/ttyUSB10 comes before /dev/ttyUSB2.
    std::sort(devices.begin(), devices.end(),
              [](const SerialDevice &a, const SerialDevice &b) { return a.path < b.path; });
    return devices;
}

bool legacyPortWithoutUart(const QString &path, const QString &ttyClassFolder)
{
    // A link (a name of the user's own) counts for the port it leads to.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // When the path does not resolve, its own last part is used, so /dev/ttyS4 is still looked up
    // as ttyS4.
    const QString name = QFileInfo(canonical.isEmpty() ? path : canonical).fileName();
    if (!name.startsWith(QLatin1String("ttyS")))
        return false;
    // Readable by everyone, unlike the device, whose TIOCGSERIAL answer needs it opened.
    QFile type(ttyClassFolder + QLatin1Char('/') + name + QStringLiteral("/type"));
    if (!type.open(QIODevice::ReadOnly))
        return false;
    bool isNumber = false;
    // toInt() also gives 0 for text that is no number, so isNumber must be checked too: "0\n" is
    // trimmed and means no UART, while an empty file gives false.
    const int uart = type.readAll().trimmed().toInt(&isNumber);
    return isNumber && uart == 0;
}

bool isCharacterDevice(const QString &path)
{
    // stat() follows links, so a link is judged by its target; a dangling one fails and gives
    // false.
    struct stat info = {};
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISCHR(info.st_mode);
}
