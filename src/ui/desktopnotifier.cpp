// SPDX-License-Identifier: MIT
#include "desktopnotifier.h"

#include "desktopfiles.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFile>
#include <QWidget>

namespace {
// Turns events into desktop notifications over D-Bus. Each public call builds a Notification for
// send(), which drops it, holds it back or passes it to dispatch(). The reply brings the id that
// the next call passes on to replace this one, so calls run one after another and onReply() starts
// the one held back. The service's signals are matched against that id before an action touches
// the file.
const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");
const QString OpenAction = QStringLiteral("open");
const QString ShowAction = QStringLiteral("show-in-folder");

// The "image-data" hint: (iiibiiay) width, height, row stride, alpha, bits per sample,
// channels, pixels.
struct NotificationImage
{
    // Must be in Format_RGB888, as dispatch() makes it: the operator below states 8 bits and 3
    // channels without checking.
    QImage rgb;
};

QDBusArgument &operator<<(QDBusArgument &argument, const NotificationImage &image)
{
    const QImage &rgb = image.rgb;
    argument.beginStructure();
    // The order and types must match the signature. The stride is sent because QImage pads rows to
    // 4 bytes: 127 pixels take 381 bytes but a row is 384.
    argument << rgb.width() << rgb.height() << int(rgb.bytesPerLine()) << false << 8 << 3
             << QByteArray(reinterpret_cast<const char *>(rgb.constBits()), rgb.sizeInBytes());
    argument.endStructure();
    return argument;
}

// Needed all the same, since qDBusRegisterMetaType() requires both operators.
const QDBusArgument &operator>>(const QDBusArgument &argument, NotificationImage &)
{
    // Only ever sent.
    return argument;
}

// Bodies may be read as markup.
[[nodiscard]] QString plain(const QString &text)
{
    return text.toHtmlEscaped();
}
} // namespace

Q_DECLARE_METATYPE(NotificationImage)

DesktopNotifier::DesktopNotifier(QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
{
    // Must come before the first dispatch(), or D-Bus could not marshal the image in the hints.
    qDBusRegisterMetaType<NotificationImage>();
    if (m_bus.isConnected()) {
        m_bus.connect(Service, Path, Interface, QStringLiteral("ActionInvoked"), this,
                      SLOT(onActionInvoked(uint, QString)));
        m_bus.connect(Service, Path, Interface, QStringLiteral("NotificationClosed"), this, SLOT(onClosed(uint, uint)));
    }
}

void DesktopNotifier::pictureSaved(const QByteArray &path, const QImage &picture)
{
    // The decoded name is for display only; the actions get the original bytes.
    send({tr("Picture saved"), plain(QFile::decodeName(path)), picture, path});
}

void DesktopNotifier::pictureNotSaved(const QString &reason, const QString &path, const QImage &picture)
{
    // No file was saved, so the empty path leaves the notification without actions.
    send({tr("Picture not saved: %1").arg(reason), plain(path), picture, {}});
}

void DesktopNotifier::deviceLost(const QString &text)
{
    send({tr("Capture device lost"), plain(text), QImage(), {}});
}

// Climbs from the active window through the windows of its parents, so a dialog opened from
// another dialog counts too. With no window set, or once it is destroyed, the answer is false and
// notifications go out.
bool DesktopNotifier::windowInFront() const
{
    if (!m_window)
        return false;
    // The window, or one of its dialogs.
    for (const QWidget *active = QApplication::activeWindow(); active;
         active = active->parentWidget() ? active->parentWidget()->window() : nullptr) {
        if (active == m_window)
            return true;
    }
    return false;
}

void DesktopNotifier::send(const Notification &notification)
{
    if (!m_enabled || windowInFront())
        return;
    if (!m_bus.isConnected()) {
        reportUnavailable(tr("no session bus"));
        return;
    }
    if (m_calling) {
        // If B and C arrive while A is being sent, C overwrites B and only C follows A.
        m_waiting = notification;
        return;
    }
    dispatch(notification);
}

void DesktopNotifier::dispatch(const Notification &notification)
{
    QStringList actions;
    // The list alternates key and label; the keys come back in onActionInvoked().
    if (!notification.file.isEmpty())
        actions << OpenAction << tr("Open") << ShowAction << tr("Show in folder");
    QVariantMap hints;
    // Names the installed desktop file, by which the desktop's settings find us to mute.
    hints.insert(QStringLiteral("desktop-entry"), QGuiApplication::desktopFileName());
    if (!notification.thumbnail.isNull()) {
        // The height follows the width: 1280 by 720 becomes 128 by 72.
        const QImage thumbnail = notification.thumbnail.scaledToWidth(ThumbnailWidth, Qt::SmoothTransformation)
                                     .convertToFormat(QImage::Format_RGB888);
        hints.insert(QStringLiteral("image-data"), QVariant::fromValue(NotificationImage{thumbnail}));
    }
    QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("Notify"));
    // The display name is the window's caption, which changes with the status.
    call << QCoreApplication::applicationName() << m_id << QGuiApplication::desktopFileName() << notification.summary
         << notification.body << actions << hints << -1;
    m_calling = true;
    m_file = notification.file;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &DesktopNotifier::onReply);
}

void DesktopNotifier::onReply(QDBusPendingCallWatcher *watcher)
{
    // Not deleted directly, because this runs inside the watcher's own signal.
    watcher->deleteLater();
    m_calling = false;
    const QDBusPendingReply<uint> reply = *watcher;
    if (reply.isError()) {
        reportUnavailable(reply.error().message());
        // What waited is dropped with the failed call; a later event tries the service again.
        m_waiting.reset();
        return;
    }
    m_id = reply.value();
    if (m_waiting) {
        // Copied out first, since reset() destroys the stored one and dispatch() takes a
        // reference.
        const Notification next = *m_waiting;
        m_waiting.reset();
        dispatch(next);
    }
}

void DesktopNotifier::reportUnavailable(const QString &reason)
{
    // exchange() returns the old flag, so only the first reason is printed.
    if (std::exchange(m_reported, true))
        return;
    qWarning("%s", qPrintable(tr("lumidex: no desktop notifications: %1").arg(reason)));
}

void DesktopNotifier::onActionInvoked(uint id, const QString &action)
{
    // The service's signals also concern other programs' notifications, so only the current id
    // counts.
    if (id != m_id || m_id == 0 || m_file.isEmpty())
        return;
    if (action == OpenAction)
        openInDesktop(m_file);
    else if (action == ShowAction)
        showInFolder(m_file);
}

void DesktopNotifier::onClosed(uint id, uint)
{
    // With the id back at 0 the next notification is a new one, and late actions are ignored. The
    // closing of an older id changes nothing.
    if (id == m_id)
        m_id = 0;
}
