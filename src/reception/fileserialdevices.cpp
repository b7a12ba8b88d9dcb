// SPDX-License-Identifier: MIT
#include "fileserialdevices.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// A missing or null id is allowed and leaves `ok` as it was. `ok` is only ever cleared here, so
// one flag can gather the outcome of several calls.
std::optional<quint16> idFromJson(const QJsonValue &value, bool &ok)
{
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    bool parsed = false;
    // toString() gives empty text for anything but a JSON string, so a bare number such as 403
    // fails to parse and is refused like malformed hex.
    const uint id = value.toString().toUInt(&parsed, 16);
    if (!parsed || id > 0xFFFF) {
        ok = false;
        return std::nullopt;
    }
    return quint16(id);
}

// An unreadable or malformed file gives a warning and an empty list, so callers see it as no
// devices at all.
QList<SerialDevice> devicesInFile(const QString &path, bool noUart)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("%s: cannot read the device list %s", TestSerialDevicesVariable, qPrintable(path));
        return {};
    }
    std::optional<QList<SerialDevice>> devices = serialDevicesFromJson(file.readAll(), noUart);
    if (!devices) {
        qWarning("%s: %s is not a list of devices", TestSerialDevicesVariable, qPrintable(path));
        return {};
    }
    return sortedByPath(std::move(*devices));
}

} // namespace

FileSerialDevices::FileSerialDevices(QString path)
    : m_path(std::move(path))
{
}

QList<SerialDevice> FileSerialDevices::presentDevices() const
{
    return devicesInFile(m_path, false);
}

// Reads the file again for the marked entries alone, so the path of a present device gives false.
bool FileSerialDevices::hasNoUart(const QString &path) const
{
    return findDevice(devicesInFile(m_path, true), path).has_value();
}

// One bad entry rejects the whole text, while an empty array is a valid list without devices.
std::optional<QList<SerialDevice>> serialDevicesFromJson(const QByteArray &json, bool noUart)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<SerialDevice> devices;
    const QJsonArray entries = document.array();
    for (const QJsonValue &entry : entries) {
        if (!entry.isObject())
            return std::nullopt;
        const QJsonObject object = entry.toObject();
        SerialDevice device;
        device.path = object.value(QLatin1String("path")).toString();
        // A missing path or one that is not text reads as empty, and is refused too.
        if (device.path.isEmpty())
            return std::nullopt;
        device.description = object.value(QLatin1String("description")).toString();
        device.manufacturer = object.value(QLatin1String("manufacturer")).toString();
        device.serialNumber = object.value(QLatin1String("serialNumber")).toString();
        device.stablePath = object.value(QLatin1String("stablePath")).toString();
        bool ok = true;
        device.vendorId = idFromJson(object.value(QLatin1String("vendorId")), ok);
        device.productId = idFromJson(object.value(QLatin1String("productId")), ok);
        if (!ok)
            return std::nullopt;
        // Without a boolean "noUart" the entry counts as present. The choice comes after the
        // checks, so a bad entry of either kind rejects the list.
        if (object.value(QLatin1String("noUart")).toBool() == noUart)
            devices << device;
    }
    return devices;
}
