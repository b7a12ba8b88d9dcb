// SPDX-License-Identifier: MIT
// USB serial adapters that are plugged in but have no port, read from the USB devices folder
// of sysfs itself: a bridge of the common makers (FTDI, Silicon Labs, WCH, Prolific) or a
// CDC ACM device with no tty under any of its interfaces. Something holds it, or nothing
// drives it: brltty, the braille display service, takes such adapters on many desktops and
// the port vanishes a second after it appears.
#pragma once

#include <QList>
#include <QString>

struct PortlessAdapter
{
    enum class Cause {
        Brltty,   // bound to usbfs while a process named brltty runs
        NoDriver, // no driver bound to any interface
        Driver,   // another driver holds it
    };

    QString product; // "USB Serial", or what is known of the maker
    quint16 vendorId = 0;
    quint16 productId = 0;
    Cause cause = Cause::NoDriver;
    QString driver; // the driver bound, for Cause::Driver

    // "1a86:7523"
    [[nodiscard]] QString usbIds() const;
    // Why it has no port and what to do, in the user's language.
    [[nodiscard]] QString reason() const;
    // The adapter and why it has no port, short enough for a menu entry or a status note.
    [[nodiscard]] QString shortReason() const;

    friend bool operator==(const PortlessAdapter &, const PortlessAdapter &) = default;
};

// The adapters without a port under `usbFolder`, in the folder's order; `processFolder` shows
// whether brltty runs.
[[nodiscard]] QList<PortlessAdapter> portlessAdapters(const QString &usbFolder = QStringLiteral("/sys/bus/usb/devices"),
                                                      const QString &processFolder = QStringLiteral("/proc"));

// What to check when no serial device is listed at all.
[[nodiscard]] QString nothingPluggedInAdvice();
