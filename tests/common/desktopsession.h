// SPDX-License-Identifier: MIT
// A desktop session of the test's own for a window test that runs on it: a virtual X display,
// a private session bus, an `xdg-open` on PATH that records what it was asked to open instead
// of opening it, and the desktop's notification server (and file manager) as a recording
// stand-in. Started before the application, whose platform and bus are chosen then.
#pragma once

#include "bounds.h"
#include "virtualdisplay.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

class DesktopSession
{
public:
    // What the session needs is installed (./test.sh installs it).
    [[nodiscard]] static bool available()
    {
        return VirtualDisplay::available() && !QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()
            && QFile::exists(QStringLiteral("/usr/bin/python3"));
    }

    ~DesktopSession()
    {
        if (m_bus.state() != QProcess::NotRunning) {
            m_bus.terminate();
            m_bus.waitForFinished(ConditionBoundMs);
        }
    }

    // The configuration of a private session bus: none of this machine's services, every
    // message let through.
    [[nodiscard]] static QByteArray busConfig()
    {
        return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>"
               "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/><allow "
               "eavesdrop=\"true\"/>"
               "<allow own=\"*\"/></policy>"
               "</busconfig>\n";
    }

    // Starts the display and the bus and puts the session's variables into this process's
    // environment, as a desktop session gives them to the programs started in it.
    [[nodiscard]] bool start()
    {
        if (!m_folder.isValid() || !m_display.start())
            return false;
        QFile opener(m_folder.filePath(QStringLiteral("xdg-open")));
        if (!opener.open(QIODevice::WriteOnly))
            return false;
        opener.write("#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + QFile::encodeName(openedLog()) + "'\n");
        opener.close();
        opener.setPermissions(opener.permissions() | QFile::ExeOwner);
        // A session bus without the services installed on this machine: only the test's own
        // stand-ins answer.
        QFile config(m_folder.filePath(QStringLiteral("session.conf")));
        if (!config.open(QIODevice::WriteOnly))
            return false;
        config.write(busConfig());
        config.close();
        m_bus.start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                     QStringLiteral("--print-address=1")});
        if (!m_bus.waitForStarted() || !m_bus.waitForReadyRead(ConditionBoundMs))
            return false;
        const QByteArray address = m_bus.readLine().trimmed();
        if (address.isEmpty())
            return false;
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        qputenv("DISPLAY", m_display.name().toLocal8Bit());
        qputenv("QT_QPA_PLATFORM", "xcb");
        qunsetenv("XAUTHORITY");
        qputenv("PATH", QFile::encodeName(m_folder.path()) + ':' + qgetenv("PATH"));
        return true;
    }

    [[nodiscard]] const VirtualDisplay &display() const { return m_display; }

    // What the stub xdg-open was asked to open, one argument line per call.
    [[nodiscard]] QString openedLog() const { return m_folder.filePath(QStringLiteral("opened.txt")); }
    [[nodiscard]] QStringList opened() const
    {
        QFile log(openedLog());
        if (!log.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    void forgetOpened() const { QFile::remove(openedLog()); }

private:
    QTemporaryDir m_folder;
    VirtualDisplay m_display;
    QProcess m_bus;
};

// The stand-in notification server (and, with `fileManager`, file manager) on the session bus:
// every call it takes, as JSON objects.
class DesktopServices
{
public:
    ~DesktopServices() { stop(); }

    [[nodiscard]] bool start(bool notifications, bool fileManager)
    {
        QStringList arguments{QStringLiteral(LUMIDEX_SOURCE_DIR "/tests/common/desktopservices.py")};
        if (!notifications)
            arguments << QStringLiteral("--no-notifications");
        if (fileManager)
            arguments << QStringLiteral("--file-manager");
        m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_server.start(QStringLiteral("/usr/bin/python3"), arguments);
        if (!m_server.waitForStarted())
            return false;
        return QTest::qWaitFor(
                   [this] {
                       read();
                       return m_ready || m_server.state() == QProcess::NotRunning;
                   },
                   ConditionBoundMs)
            && m_ready;
    }

    void stop()
    {
        if (m_server.state() == QProcess::NotRunning)
            return;
        m_server.closeWriteChannel();
        if (!m_server.waitForFinished(ConditionBoundMs)) {
            m_server.kill();
            m_server.waitForFinished();
        }
    }

    // The calls so far, named "Notify" or "ShowItems".
    [[nodiscard]] QList<QJsonObject> calls(const QString &name)
    {
        read();
        QList<QJsonObject> named;
        for (const QJsonObject &call : std::as_const(m_calls)) {
            if (call.value(QStringLiteral("call")).toString() == name)
                named << call;
        }
        return named;
    }

    // Once this returns, the calls this process sent before are among calls().
    [[nodiscard]] bool sync()
    {
        m_synced = false;
        const QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("GetServerInformation"));
        if (QDBusConnection::sessionBus().call(call).type() != QDBusMessage::ReplyMessage)
            return false;
        return QTest::qWaitFor(
            [this] {
                m_server.waitForReadyRead(100);
                read();
                return m_synced;
            },
            ConditionBoundMs);
    }

    // The user chose `action` on notification `id`.
    void invoke(int id, const QString &action)
    {
        m_server.write(QStringLiteral("invoke %1 %2\n").arg(id).arg(action).toUtf8());
    }

private:
    void read()
    {
        while (m_server.canReadLine()) {
            const QJsonObject record = QJsonDocument::fromJson(m_server.readLine()).object();
            if (record.contains(QStringLiteral("ready")))
                m_ready = true;
            else if (record.contains(QStringLiteral("sync")))
                m_synced = true;
            else if (record.contains(QStringLiteral("call")))
                m_calls << record;
        }
    }

    QProcess m_server;
    QList<QJsonObject> m_calls;
    bool m_ready = false;
    bool m_synced = false;
};
