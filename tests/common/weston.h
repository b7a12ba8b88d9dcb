// SPDX-License-Identifier: MIT
// A weston compositor of the test's own: headless (no seat: no keyboard, no clipboard), or
// inside a virtual X display, where xdotool's input reaches it. The kiosk shell centres the
// one window on the output, so the window's place is known.
#pragma once

#include "bounds.h"
#include "virtualdisplay.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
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
