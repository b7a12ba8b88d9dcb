// SPDX-License-Identifier: MIT
// A weston compositor of the test's own: headless (no seat: no keyboard, no clipboard), or
// inside a virtual X display, where xdotool's input reaches it. The kiosk shell centres the
// one window on the output, so the window's place is known.
#pragma once

#include "bounds.h"
#include "virtualdisplay.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

class Weston
{
public:
    static constexpr QSize OutputSize{800, 600};

    Weston() = default;
    ~Weston() { stop(); }
    Weston(const Weston &) = delete;
    Weston &operator=(const Weston &) = delete;

    [[nodiscard]] static bool available()
    {
        return !QStandardPaths::findExecutable(QStringLiteral("weston")).isEmpty();
    }

    // Without `display`, the headless backend.
    [[nodiscard]] bool start(const VirtualDisplay *display = nullptr)
    {
        if (!m_runtime.isValid()
            || !QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            return false;
        m_socket = QStringLiteral("lumidex-%1").arg(QRandomGenerator::global()->generate());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        QStringList arguments{QStringLiteral("--use-pixman"), QStringLiteral("--socket=") + m_socket,
                              QStringLiteral("--shell=kiosk-shell.so"), QStringLiteral("--idle-time=0")};
        if (display) {
            // weston's X11 backend does not always learn where the X pointer starts; where
            // it starts over the output, weston then follows it from the wrong place and
            // clicks land beside their target. Started off the output, the pointer's first
            // entry tells weston where it is.
            display->xdotool({QStringLiteral("mousemove"), QString::number(OutputSize.width() + 10),
                              QString::number(OutputSize.height() + 10)});
            env.insert(QStringLiteral("DISPLAY"), display->name());
            env.remove(QStringLiteral("XAUTHORITY"));
            arguments << QStringLiteral("--backend=x11-backend.so")
                      << QStringLiteral("--width=%1").arg(OutputSize.width())
                      << QStringLiteral("--height=%1").arg(OutputSize.height());
        } else {
            env.remove(QStringLiteral("DISPLAY"));
            arguments << QStringLiteral("--backend=headless-backend.so");
        }
        m_server.setProcessEnvironment(env);
        m_server.setProcessChannelMode(QProcess::MergedChannels);
        m_server.start(QStringLiteral("weston"), arguments);
        if (!m_server.waitForStarted())
            return false;
        // The socket is there once the compositor takes clients.
        return QTest::qWaitFor(
                   [&] {
                       return QFile::exists(m_runtime.filePath(m_socket)) || m_server.state() == QProcess::NotRunning;
                   },
                   ConditionBoundMs)
            && m_server.state() == QProcess::Running;
    }

    // As when the compositor crashes or the session ends.
    bool stop()
    {
        if (m_server.state() == QProcess::NotRunning)
            return true;
        m_server.terminate();
        return m_server.waitForFinished(ConditionBoundMs);
    }

    [[nodiscard]] QString log() { return QString::fromLocal8Bit(m_server.readAll()); }

    // A client's environment: native Wayland on this compositor, no X11.
    [[nodiscard]] QProcessEnvironment clientEnvironment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), m_socket);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        env.remove(QStringLiteral("DISPLAY"));
        return env;
    }

    // Where a window of `size` sits on the output (and on the X display weston runs in).
    [[nodiscard]] static QPoint centredOrigin(QSize size)
    {
        return {(OutputSize.width() - size.width()) / 2, (OutputSize.height() - size.height()) / 2};
    }

private:
    QTemporaryDir m_runtime;
    QProcess m_server;
    QString m_socket;
};

// The protocol log that libwayland writes to a client's standard error when the client runs
// with WAYLAND_DEBUG=client, read as it comes: the events the compositor sent it show what
// reached the program (a pointer that entered its window, a button press) apart from what
// the program made of them.
class WaylandClientLog
{
public:
    explicit WaylandClientLog(QProcess &client)
        : m_client(client)
    {
    }

    // Waits for an event of `interface` (as "wl_pointer") whose name matches `events` (as
    // "enter|motion"), sent after those an earlier wait took; it and all before it are then
    // taken.
    [[nodiscard]] bool waitForEvent(const QString &interface, const QString &events, int boundMs = ConditionBoundMs)
    {
        // Events are logged as "[time] interface@id.event(...)", requests with "->" before
        // the object; newer libwayland names the event queue in braces first.
        const QRegularExpression line(
            QStringLiteral(R"(^\[[^\]]*\]\s+(\{[^}]*\}\s+)?%1@\d+\.(%2)\()").arg(interface, events),
            QRegularExpression::MultilineOption);
        bool found = false;
        (void)QTest::qWaitFor(
            [&] {
                read();
                const QRegularExpressionMatch match = line.match(m_log, m_taken);
                if (match.hasMatch()) {
                    m_taken = match.capturedEnd();
                    found = true;
                }
                return found || m_client.state() == QProcess::NotRunning;
            },
            boundMs);
        return found;
    }

    // Whether the log so far has `text` anywhere.
    [[nodiscard]] bool contains(const QString &text)
    {
        read();
        return m_log.contains(text);
    }

    // The end of the log, for a failure's message.
    [[nodiscard]] QByteArray tail()
    {
        read();
        return m_log.right(3000).toLocal8Bit();
    }

private:
    void read() { m_log += QString::fromLocal8Bit(m_client.readAllStandardError()); }

    QProcess &m_client;
    QString m_log;
    qsizetype m_taken = 0;
};
