// SPDX-License-Identifier: MIT
// Desktop notifications (org.freedesktop.Notifications) about saved pictures, failed saves and
// a lost device, sent while the window is not in front. Each one replaces the last, so a
// burst of pictures leaves one; without a notification service nothing is sent, and that is
// said once.
#pragma once

#include <QDBusConnection>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <optional>

class QDBusPendingCallWatcher;
class QWidget;

class DesktopNotifier : public QObject
{
    Q_OBJECT

public:
    static constexpr int ThumbnailWidth = 128;

    explicit DesktopNotifier(QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);

    // Off: nothing is sent.
    void setEnabled(bool enabled) { m_enabled = enabled; }
    // Nothing is sent while `window`, or a window of its own, is the active window.
    void setWindow(QWidget *window) { m_window = window; }

    // `path` in the file system's own bytes.
    void pictureSaved(const QByteArray &path, const QImage &picture);
    void pictureNotSaved(const QString &reason, const QString &path, const QImage &picture);
    void deviceLost(const QString &text);

private:
    struct Notification
    {
        QString summary;
        QString body;
        QImage thumbnail;
        // The saved file the actions act on, in its own bytes; empty: no actions.
        QByteArray file;
    };

    [[nodiscard]] bool windowInFront() const;
    void send(const Notification &notification);
    void dispatch(const Notification &notification);
    void onReply(QDBusPendingCallWatcher *watcher);
    void reportUnavailable(const QString &reason);
    Q_SLOT void onActionInvoked(uint id, const QString &action);
    Q_SLOT void onClosed(uint id, uint reason);

    QDBusConnection m_bus;
    QPointer<QWidget> m_window;
    bool m_enabled = true;
    // The server's id of the notification shown last, which the next one replaces; 0: none.
    uint m_id = 0;
    // The saved file of the notification shown last, which its actions act on.
    QByteArray m_file;
    // One call at a time: the id of the last one is needed to replace it. What comes
    // meanwhile waits, the newest only.
    bool m_calling = false;
    std::optional<Notification> m_waiting;
    bool m_reported = false;
};
