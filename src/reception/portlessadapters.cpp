// SPDX-License-Identifier: MIT
#include "portlessadapters.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <optional>

namespace {

// Vendor and product are matched as a pair, so a listed vendor with an unlisted product is no
// match. The name is shown only when the device gives no product text of its own.
struct BridgeId
{
    quint16 vendor;
    quint16 product;
    const char *name;
};

// The USB serial bridges most adapters are built on.
constexpr std::array Bridges{
    BridgeId{0x0403, 0x6001, "FTDI FT232R"},         BridgeId{0x0403, 0x6010, "FTDI FT2232"},
    BridgeId{0x0403, 0x6011, "FTDI FT4232"},         BridgeId{0x0403, 0x6014, "FTDI FT232H"},
    BridgeId{0x0403, 0x6015, "FTDI FT-X"},           BridgeId{0x10c4, 0xea60, "Silicon Labs CP210x"},
    BridgeId{0x10c4, 0xea70, "Silicon Labs CP2105"}, BridgeId{0x10c4, 0xea71, "Silicon Labs CP2108"},
    BridgeId{0x1a86, 0x7523, "WCH CH340"},           BridgeId{0x1a86, 0x7522, "WCH CH340K"},
    BridgeId{0x1a86, 0x5523, "WCH CH341"},           BridgeId{0x1a86, 0x55d4, "WCH CH9102"},
    BridgeId{0x067b, 0x2303, "Prolific PL2303"},     BridgeId{0x067b, 0x23a3, "Prolific PL2303GC"},
    BridgeId{0x067b, 0x23c3, "Prolific PL2303GT"},   BridgeId{0x067b, 0x23d3, "Prolific PL2303GL"},
};

// A file that can't be opened reads the same as an empty one. Trimming drops the line end that
// sysfs and proc put after a value; without it the comparisons with "02" and "brltty" would fail.
QString fileText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll().trimmed());
}

// Reads the text as base 16 without needing a prefix: "0403" gives 0x0403. A missing file, other
// text or a value above ffff gives 0.
quint16 hexFile(const QString &path)
{
    return quint16(fileText(path).toUShort(nullptr, 16));
}

// The name of the driver the link `driver` in `folder` leads to; empty when none is bound.
QString driverOf(const QString &folder)
{
    const QString target = QFileInfo(folder + QStringLiteral("/driver")).symLinkTarget();
    return target.isEmpty() ? QString() : QFileInfo(target).fileName();
}

bool brlttyRuns(const QString &processFolder)
{
    const QStringList processes = QDir(processFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Only folders that start with a digit are processes. One that ends between the listing and
    // the read gives empty text and so doesn't match.
    return std::any_of(processes.begin(), processes.end(), [&](const QString &pid) {
        return pid.front().isDigit()
            && fileText(processFolder + QLatin1Char('/') + pid + QStringLiteral("/comm")) == QLatin1String("brltty");
    });
}

} // namespace

QString PortlessAdapter::usbIds() const
{
    // Padding to four digits keeps leading zeros: 0x0403 prints as "0403", not "403".
    return QStringLiteral("%1:%2").arg(vendorId, 4, 16, QLatin1Char('0')).arg(productId, 4, 16, QLatin1Char('0'));
}

QString PortlessAdapter::reason() const
{
    switch (cause) {
    case Cause::Brltty:
        // Both values go into one arg() call, which fills the markers in a single pass. The
        // product text comes from the device, and with chained calls a "%2" inside it would be
        // replaced too.
        return QCoreApplication::translate(
                   "PortlessAdapter",
                   "%1 (%2) has no port: brltty, the braille display service, took it. Without a braille display, "
                   "remove it (sudo apt remove brltty), or mask its udev rule (sudo ln -s /dev/null "
                   "/etc/udev/rules.d/85-brltty.rules); then plug the adapter in again.")
            .arg(product, usbIds());
    case Cause::NoDriver:
        return QCoreApplication::translate("PortlessAdapter", "%1 (%2) has no port: the kernel has no driver for %2.")
            .arg(product, usbIds());
    case Cause::Driver:
        break;
    }
    return QCoreApplication::translate("PortlessAdapter", "%1 (%2) has no port: the driver %3 holds it.")
        .arg(product, usbIds(), driver);
}

QString PortlessAdapter::shortReason() const
{
    switch (cause) {
    case Cause::Brltty:
        return QCoreApplication::translate("PortlessAdapter", "%1 (%2): no port, brltty took it")
            .arg(product, usbIds());
    case Cause::NoDriver:
        return QCoreApplication::translate("PortlessAdapter", "%1 (%2): no port, no driver for it")
            .arg(product, usbIds());
    case Cause::Driver:
        break;
    }
    // The driver is named only here because portlessAdapters() fills it in for this cause alone.
    return QCoreApplication::translate("PortlessAdapter", "%1 (%2): no port, held by the driver %3")
        .arg(product, usbIds(), driver);
}

// Collects what each device's interfaces show, drops devices that have a tty or are no serial
// adapter, then works out the cause for the rest. A folder that is missing or can't be read gives
// an empty list.
QList<PortlessAdapter> portlessAdapters(const QString &usbFolder, const QString &processFolder)
{
    QList<PortlessAdapter> adapters;
    const QDir folder(usbFolder);
    const QStringList entries = folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    std::optional<bool> brltty; // looked up once, when needed
    for (const QString &device : entries) {
        // Interfaces are "1-1:1.0"; root hubs ("usb1") are no adapters.
        if (device.contains(QLatin1Char(':')) || device.startsWith(QLatin1String("usb")))
            continue;
        const QString path = folder.filePath(device);
        PortlessAdapter adapter;
        adapter.vendorId = hexFile(path + QStringLiteral("/idVendor"));
        adapter.productId = hexFile(path + QStringLiteral("/idProduct"));
        const auto bridge = std::find_if(Bridges.begin(), Bridges.end(), [&](const BridgeId &id) {
            return id.vendor == adapter.vendorId && id.product == adapter.productId;
        });
        // The anchor and the colon keep devices behind a hub apart: "1-1" takes "1-1:1.0" but not
        // "1-1.2:1.0". Escaping makes the dot in a name such as "1-1.2" match only a dot.
        const QStringList interfaces =
            entries.filter(QRegularExpression(QStringLiteral("^%1:").arg(QRegularExpression::escape(device))));
        bool acm = false;
        bool hasTty = false;
        QStringList drivers;
        for (const QString &interface : interfaces) {
            const QString interfacePath = folder.filePath(interface);
            // One matching interface is enough, since an ACM device usually has a data interface
            // of another class beside it.
            acm = acm
                || (fileText(interfacePath + QStringLiteral("/bInterfaceClass")) == QLatin1String("02")
                    && fileText(interfacePath + QStringLiteral("/bInterfaceSubClass")) == QLatin1String("02"));
            const QStringList below = QDir(interfacePath).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
            // The prefix covers both layouts: a "ttyUSB0" entry from a USB serial driver and the
            // "tty" folder of an ACM port.
            hasTty = hasTty || std::any_of(below.begin(), below.end(), [](const QString &name) {
                         return name.startsWith(QLatin1String("tty"));
                     });
            const QString driver = driverOf(interfacePath);
            if (!driver.isEmpty())
                drivers << driver;
        }
        // A tty on one interface rules out the whole device, even when its other interfaces have
        // none.
        if ((bridge == Bridges.end() && !acm) || hasTty)
            continue;
        adapter.product = fileText(path + QStringLiteral("/product"));
        if (adapter.product.isEmpty())
            adapter.product = bridge != Bridges.end()
                ? QString::fromLatin1(bridge->name)
                : QCoreApplication::translate("PortlessAdapter", "USB serial adapter");
        // The order matters: usbfs counts as brltty only while that process runs, otherwise it is
        // reported as an ordinary driver. The process list is read at most once per call, for the
        // first usbfs device. The last branch can take the first driver because the empty list was
        // handled above.
        if (drivers.isEmpty()) {
            adapter.cause = PortlessAdapter::Cause::NoDriver;
        } else if (drivers.contains(QLatin1String("usbfs"))
                   && (brltty ? *brltty : *(brltty = brlttyRuns(processFolder)))) {
            adapter.cause = PortlessAdapter::Cause::Brltty;
        } else {
            adapter.cause = PortlessAdapter::Cause::Driver;
            adapter.driver = drivers.constFirst();
        }
        adapters << adapter;
    }
    return adapters;
}

// Checks nothing itself; the caller decides that no device is listed.
QString nothingPluggedInAdvice()
{
    return QCoreApplication::translate("PortlessAdapter",
                                       "No USB serial adapter is plugged in. Check that the cable carries data: a "
                                       "charge-only cable shows no adapter. Plug the adapter in, then list the ports "
                                       "again (lumidex-capture --list-ports).");
}
