// SPDX-License-Identifier: MIT
// A device list kept in a JSON file instead of the system's: how tests of the programs
// themselves give them devices that are not plugged in. The programs take it when the test
// variable names a file (makeSerialDeviceLister()).
#pragma once

#include "serialdevices.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The environment variable that makes the programs take their device list from a file
// (FileSerialDevices) instead of the system. Only tests set it.
inline constexpr char TestSerialDevicesVariable[] = "LUMIDEX_TEST_SERIAL_DEVICES";

// A list kept in a JSON file, read at every call: an array of objects with the members
// "path", "description", "manufacturer", "serialNumber", "vendorId" and "productId" (hex
// text, "0403"), and "stablePath"; an entry with "noUart": true is a legacy port without a
// UART, not present.
class FileSerialDevices : public SerialDeviceLister
{
public:
    explicit FileSerialDevices(QString path);
    [[nodiscard]] QList<SerialDevice> presentDevices() const override;
    [[nodiscard]] bool hasNoUart(const QString &path) const override;

private:
    QString m_path;
};

// The devices of a JSON text as FileSerialDevices reads it; nothing when it is not such a list.
// With `noUart`, the entries marked "noUart" instead of the others.
[[nodiscard]] std::optional<QList<SerialDevice>> serialDevicesFromJson(const QByteArray &json, bool noUart = false);
