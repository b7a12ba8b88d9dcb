// SPDX-License-Identifier: MIT
#include "desktopfiles.h"

#include "picture/savepaths.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDesktopServices>
#include <QUrl>

namespace {
// Opens a saved file, or shows it in its folder, through the desktop. Showing it prefers a D-Bus
// call to the file manager and falls back to opening the folder, either at once when no such
// service is offered or later when the call fails.
const QString FileManagerService = QStringLiteral("org.freedesktop.FileManager1");

// Running, or started by the bus on the first call.
[[nodiscard]] bool fileManagerOffered(const QDBusConnection &bus)
{
    // Without a connection there is no bus interface to ask.
    QDBusConnectionInterface *names = bus.isConnected() ? bus.interface() : nullptr;
    if (!names)
        return false;
    if (names->isServiceRegistered(FileManagerService))
        return true;
    const QDBusReply<QStringList> activatable = names->call(QStringLiteral("ListActivatableNames"));
    return activatable.isValid() && activatable.value().contains(FileManagerService);
}
} // namespace

void showInFolder(const QByteArray &path)
{
    // For "/pics/a.png" the last slash is at 5, which gives "/pics". For "/a.png" it is at 0, and
    // the minimum of 1 keeps the root "/".
    const QUrl folder = fileUrl(path.left(qMax<qsizetype>(path.lastIndexOf('/'), 1)));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!fileManagerOffered(bus)) {
        QDesktopServices::openUrl(folder);
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(FileManagerService, QStringLiteral("/org/freedesktop/FileManager1"),
                                       FileManagerService, QStringLiteral("ShowItems"));
    call << QStringList{fileUrl(path).toString(QUrl::FullyEncoded)} << QString();
    // Not waited for: a file manager that is slow to start must not hold the window.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, QCoreApplication::instance(), [watcher, folder] {
        // The folder was captured by value, as this runs after the function has returned.
        if (watcher->isError())
            QDesktopServices::openUrl(folder);
        watcher->deleteLater();
    });
}

void openInDesktop(const QByteArray &path)
{
    QDesktopServices::openUrl(fileUrl(path));
}
