// SPDX-License-Identifier: MIT
#include "seriallink.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

#include <cstring>

#ifdef Q_OS_UNIX
#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
// A line whose far end is gone reports read errors again and again; after this many in a
// row with nothing read in between it counts as gone, even when it does not poll as hung up.
constexpr int ReadErrorsBeforeLost = 3;
// A notification that finds this much waiting means the line delivers faster than we take it.
// A pseudo-terminal hands over at most 4095 bytes per read.
constexpr qint64 FlowingBytes = 2048;
constexpr int AheadBytes = 4096;
} // namespace

SerialLink::SerialLink(QObject *parent)
    : QObject(parent)
    , m_port(this)
{
    connect(&m_port, &QSerialPort::readyRead, this, [this] {
        m_readErrorsInARow = 0;
        m_flowing = m_port.bytesAvailable() >= FlowingBytes;
        emit bytesArrived();
    });
    connect(&m_port, &QSerialPort::errorOccurred, this, &SerialLink::onError);
}

SerialLink::~SerialLink() = default;

Failure SerialLink::OpenPort(const QString &name, qint32 bitRate, qint16 &portId)
{
    const QString device = portMap.deviceFor(name);
    if (device.isEmpty())
        return Failure(tr("No serial device is assigned to the port name \"%1\".").arg(name));
    m_port.setPortName(device);
    m_port.setReadBufferSize(ReceiveQueueBytes);
    if (!m_port.open(QIODevice::ReadWrite)) {
        Failure failure(describeOpenFailure(device, m_port.error(), m_port.errorString(),
                                            findDevice(deviceLister().presentDevices(), device)));
        m_port.clearError();
        return failure;
    }
    const bool configured = m_port.setBaudRate(bitRate) && m_port.setDataBits(QSerialPort::Data8)
        && m_port.setParity(QSerialPort::NoParity) && m_port.setStopBits(QSerialPort::OneStop)
        && m_port.setFlowControl(QSerialPort::HardwareControl);
    if (!configured) {
        Failure failure(tr("%1 does not accept the line settings (%2 bit/s, 8N1, RTS/CTS): %3")
                            .arg(device)
                            .arg(bitRate)
                            .arg(m_port.errorString()));
        m_port.close();
        m_port.clearError();
        return failure;
    }
    // Raise DTR and RTS while the port is open; RTS then follows the receive queue. A line
    // without modem signals (a pseudo-terminal) refuses DTR; that is no reason to fail, and
    // the error must not stay behind to spoil the first read.
    if (!m_port.setDataTerminalReady(true))
        m_port.clearError();
    if (!m_port.clear(QSerialPort::Output))
        GetCommError();
    if (!m_port.clear(QSerialPort::Input))
        GetCommError();

    // Who is behind the name now: a kernel name (/dev/ttyUSB0) may lead to another adapter
    // after an unplug.
    m_openedDevice = findDevice(deviceLister().presentDevices(), device);
    m_readErrorsInARow = 0;
    m_lost = false;
    m_bytesRead = 0;
    ++m_openings;
    m_ahead.clear();
    m_aheadPosition = 0;
    m_flowing = false;
    portId = m_nextPortId++;
    if (m_nextPortId < 0)
        m_nextPortId = 0;
    emit opened();
    return {};
}

const SerialDeviceLister &SerialLink::deviceLister()
{
    if (!m_devices)
        m_devices = makeSerialDeviceLister();
    return *m_devices;
}

bool SerialLink::ClosePort()
{
    const bool wasOpen = m_port.isOpen();
    if (wasOpen)
        m_port.close();
    m_port.clearError();
    m_ahead.clear();
    m_aheadPosition = 0;
    emit closed();
    return !wasOpen;
}

int SerialLink::ReadComm(quint8 *buffer, int count)
{
    if (m_lost || !m_port.isOpen())
        return -1;
    if (m_port.error() != QSerialPort::NoError)
        return -1;
    int n = takeAhead(buffer, count);
    if (n > 0)
        return n;
    // Always ask the port, even when its buffer is empty: the read re-enables the read
    // notification that a full buffer switched off.
    n = int(m_port.read(reinterpret_cast<char *>(buffer), count));
    if (n > 0) {
        m_bytesRead += n;
        return n;
    }
    // While the line is flowing, the next bytes are most likely waiting already: reading them
    // here saves a turn of the event loop and a poll for every read.
    if (n == 0 && m_flowing && readAhead() > 0)
        return takeAhead(buffer, count);
    return n;
}

int SerialLink::takeAhead(quint8 *buffer, int count)
{
    const int n = qMin(count, int(m_ahead.size()) - m_aheadPosition);
    if (n <= 0)
        return 0;
    std::memcpy(buffer, m_ahead.constData() + m_aheadPosition, size_t(n));
    m_aheadPosition += n;
    m_bytesRead += n;
    return n;
}

int SerialLink::readAhead()
{
#ifdef Q_OS_UNIX
    // Only while QSerialPort's buffer is empty, so these bytes come before any it reads later.
    m_ahead.resize(AheadBytes);
    m_aheadPosition = 0;
    const ssize_t n = ::read(int(m_port.handle()), m_ahead.data(), size_t(m_ahead.size()));
    m_ahead.resize(n > 0 ? qsizetype(n) : 0);
    if (n > 0)
        m_readErrorsInARow = 0; // a line that gives bytes is alive, as after a notification
    // Nothing waiting, an error or a hang-up: QSerialPort's notification takes it from here.
    m_flowing = n >= FlowingBytes;
    return int(qMax<ssize_t>(n, 0));
#else
    m_flowing = false;
    return 0;
#endif
}

int SerialLink::WriteComm(const quint8 *bytes, int count)
{
    if (m_lost || !m_port.isOpen())
        return -1;
    const qint64 n = m_port.write(reinterpret_cast<const char *>(bytes), count);
    // Out at once, not at the event loop's next turn: the device waits for the reply, and a
    // run that ends with this step would otherwise close the port with the reply unsent.
    if (n > 0)
        m_port.flush();
    return int(n);
}

int SerialLink::GetCommError()
{
    const int error = int(m_port.error());
    if (error != QSerialPort::NoError) {
        m_port.clearError();
        // The read that met the error took nothing, and bytes already in our buffer bring no
        // new notification; after a resource error QSerialPort even stops notifying until
        // the next read. Wake the reader again, or reception would wait for nothing.
        const bool readSide = error == QSerialPort::ReadError || error == QSerialPort::ResourceError;
        if (m_port.isOpen() && !m_lost && (readSide || m_port.bytesAvailable() > 0)) {
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (m_port.isOpen() && !m_lost)
                        emit bytesArrived();
                },
                Qt::QueuedConnection);
        }
    }
    return error;
}

bool SerialLink::clearToSend()
{
    if (!m_port.isOpen())
        return false;
    const bool hadError = m_port.error() != QSerialPort::NoError;
    const bool raised = m_port.pinoutSignals() & QSerialPort::ClearToSendSignal;
    // A line without modem signals cannot tell; that is not an error of the line.
    if (!hadError && m_port.error() == QSerialPort::UnsupportedOperationError)
        m_port.clearError();
    return raised;
}

void SerialLink::onError(QSerialPort::SerialPortError error)
{
    if (!m_port.isOpen() || m_lost)
        return;
    if (error != QSerialPort::ReadError && error != QSerialPort::ResourceError)
        return;
#ifndef Q_OS_UNIX
    if (error == QSerialPort::ResourceError) {
        declareLost(); // the device was removed
        return;
    }
#endif
    // The reason QSerialPort gives on Unix is a stale errno, so a resource error may be a
    // passing "try again"; the line itself tells whether it hung up.
    if (lineHungUp() || ++m_readErrorsInARow >= ReadErrorsBeforeLost)
        declareLost();
}

bool SerialLink::lineHungUp()
{
#ifdef Q_OS_UNIX
    // A pseudo-terminal whose far end closed reads as end of file and polls as hung up, while
    // QSerialPort reports only a read error with a stale reason.
    pollfd line{};
    line.fd = int(m_port.handle());
    line.events = POLLIN;
    return line.fd >= 0 && ::poll(&line, 1, 0) == 1 && (line.revents & (POLLHUP | POLLERR | POLLNVAL));
#else
    return false;
#endif
}

void SerialLink::declareLost()
{
    m_lost = true;
    // Stop the port's notifiers at once: a dead pseudo-terminal would otherwise fire them
    // again and again. The session learns of it from the event loop, outside QSerialPort's call.
    // A port opened again in the meantime is not the one that was lost.
    QMetaObject::invokeMethod(
        this,
        [this, opening = m_openings] {
            if (opening != m_openings)
                return;
            if (m_port.isOpen())
                m_port.close();
            emit portLost();
        },
        Qt::QueuedConnection);
}

namespace {

#ifdef Q_OS_UNIX
// The group that may read and write the device: the one to join. None when the group has no
// read and write access, or is root's own, which no ordinary user should join.
std::optional<QString> groupThatMayUse(const struct stat &info)
{
    if (info.st_gid == 0 || (info.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP))
        return std::nullopt;
    const struct group *owner = ::getgrgid(info.st_gid);
    if (!owner)
        return std::nullopt;
    return QString::fromLocal8Bit(owner->gr_name);
}
#endif

// A udev rule that gives the group dialout the device, for the adapter's ids where they are
// known and else for the kernel's name; it also keeps ModemManager from probing it.
QString udevRuleFor(const QString &device, const std::optional<SerialDevice> &known)
{
    const QString match = known && known->vendorId && known->productId
        ? QStringLiteral("ATTRS{idVendor}==\"%1\", ATTRS{idProduct}==\"%2\"")
              .arg(*known->vendorId, 4, 16, QLatin1Char('0'))
              .arg(*known->productId, 4, 16, QLatin1Char('0'))
        : QStringLiteral("KERNEL==\"%1\"").arg(QFileInfo(QFileInfo(device).canonicalFilePath()).fileName());
    return QStringLiteral("SUBSYSTEM==\"tty\", %1, GROUP=\"dialout\", MODE=\"0660\", ENV{ID_MM_DEVICE_IGNORE}=\"1\"")
        .arg(match);
}

} // namespace

QString describeOpenFailure(const QString &device, QSerialPort::SerialPortError error, const QString &systemText,
                            const std::optional<SerialDevice> &known)
{
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return SerialLink::tr("%1: no such device. Is the capture device plugged in?").arg(device);
    case QSerialPort::PermissionError: {
#ifdef Q_OS_UNIX
        const QByteArray path = QFile::encodeName(device);
        if (::access(path.constData(), R_OK | W_OK) != 0) {
            struct stat info = {};
            const std::optional<QString> group =
                ::stat(path.constData(), &info) == 0 ? groupThatMayUse(info) : QString(QStringLiteral("dialout"));
            if (group) {
                return SerialLink::tr("%1: permission denied. Your user must belong to the group \"%2\" that owns "
                                      "the device (sudo usermod -aG %2 $USER, then log in again).")
                    .arg(device, *group);
            }
            return SerialLink::tr("%1: permission denied. The device's permissions keep every ordinary user out, "
                                  "so joining a group does not help. Ask the administrator, or give the device to "
                                  "the group dialout with a udev rule in /etc/udev/rules.d/70-lumidex.rules, such "
                                  "as: %2")
                .arg(device, udevRuleFor(device, known));
        }
#endif
        const QString holders = deviceHolders(device);
        if (!holders.isEmpty())
            return SerialLink::tr("%1: busy, held by %2. Close that program, or choose another port.")
                .arg(device, holders);
        return SerialLink::tr("%1 is in use by another program.").arg(device);
    }
    default:
        return QStringLiteral("%1: %2").arg(device, systemText);
    }
}

QString deviceHolders(const QString &device, const QString &processFolder)
{
#ifdef Q_OS_UNIX
    struct stat wanted = {};
    if (::stat(QFile::encodeName(device).constData(), &wanted) != 0 || !S_ISCHR(wanted.st_mode))
        return {};
    QStringList holders;
    const QStringList processes = QDir(processFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : processes) {
        bool isNumber = false;
        const qint64 id = pid.toLongLong(&isNumber);
        if (!isNumber || id == qint64(::getpid()))
            continue;
        // Only the user's own processes show their descriptors, and every one to root.
        const QString fdFolder = processFolder + QLatin1Char('/') + pid + QStringLiteral("/fd");
        const QStringList descriptors =
            QDir(fdFolder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        const bool holds = std::any_of(descriptors.begin(), descriptors.end(), [&](const QString &fd) {
            struct stat open = {};
            return ::stat(QFile::encodeName(fdFolder + QLatin1Char('/') + fd).constData(), &open) == 0
                && S_ISCHR(open.st_mode) && open.st_rdev == wanted.st_rdev;
        });
        if (!holds)
            continue;
        QFile comm(processFolder + QLatin1Char('/') + pid + QStringLiteral("/comm"));
        const QString name =
            comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll().trimmed()) : QString();
        holders << SerialLink::tr("%1 (pid %2)").arg(name.isEmpty() ? QStringLiteral("?") : name, pid);
    }
    return holders.join(QStringLiteral(", "));
#else
    Q_UNUSED(device);
    Q_UNUSED(processFolder);
    return {};
#endif
}
