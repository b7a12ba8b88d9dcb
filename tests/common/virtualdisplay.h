// SPDX-License-Identifier: MIT
// The real lumidex program on a virtual X display of the test's own, driven by xdotool as a
// person's mouse would drive it.
#pragma once

#include "bounds.h"
#include "programs.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QImage>
#include <QLatin1Char>
#include <QPoint>
#include <QProcess>
#include <QRandomGenerator>
#include <QSize>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

// Where the designed controls sit in the window's client area, at their middles.
inline constexpr QPoint StartButtonCentre(404, 32);  // 368,16, 73 x 33
inline constexpr QPoint EndButtonCentre(404, 80);    // 368,64, 73 x 33
inline constexpr QPoint FolderButtonCentre(40, 296); // 8,284, 65 x 25

class VirtualDisplay
{
public:
    // Generous: a loaded machine may take long to start a server, and the wait ends as soon
    // as the server answers or ends.
    static constexpr int StartBoundMs = 120000;

    VirtualDisplay() = default;
    ~VirtualDisplay() { stop(); }
    VirtualDisplay(const VirtualDisplay &) = delete;
    VirtualDisplay &operator=(const VirtualDisplay &) = delete;

    // Xvfb and xdotool are installed (./test.sh installs them).
    [[nodiscard]] static bool available()
    {
        return !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()
            && !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty();
    }

    // Starts the server; with `keepFrameBuffer`, it keeps its screen in a file for screen().
    // Numbers well above the usual ones, picked at random, keep clear of displays that other
    // programs start and end meanwhile. Without -noreset the server resets when its last
    // client leaves, and refuses the next program that connects during the reset.
    [[nodiscard]] bool start(QSize screen = {1024, 768}, bool keepFrameBuffer = false)
    {
        QStringList options{QStringLiteral("-displayfd"),
                            QStringLiteral("1"),
                            QStringLiteral("-screen"),
                            QStringLiteral("0"),
                            QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()),
                            QStringLiteral("-nolisten"),
                            QStringLiteral("tcp"),
                            QStringLiteral("-noreset")};
        if (keepFrameBuffer) {
            if (!m_frameBuffer.isValid())
                return false;
            options << QStringLiteral("-fbdir") << m_frameBuffer.path();
        }
        for (int attempt = 0; attempt < 10; ++attempt) {
            const QString name = QStringLiteral(":%1").arg(200 + QRandomGenerator::global()->bounded(700));
            m_server.start(QStringLiteral("Xvfb"), QStringList{name} + options);
            if (!m_server.waitForStarted(StartBoundMs)) {
                qWarning("Xvfb did not start: %s", qPrintable(m_server.errorString()));
                return false;
            }
            // The server tells its number once it listens, or ends at once when the number is
            // taken (-displayfd turns its lock file off: the socket's bind is what tells). A
            // server that is still starting is waited for, however loaded the machine: ending
            // it and starting another only starts the same slow work again.
            const QDeadlineTimer deadline(StartBoundMs);
            while (!m_server.canReadLine() && m_server.state() != QProcess::NotRunning && !deadline.hasExpired())
                m_server.waitForReadyRead(int(qBound(qint64(1), deadline.remainingTime(), qint64(1000))));
            if (m_server.canReadLine()) {
                m_name = QLatin1Char(':') + QString::fromLatin1(m_server.readLine().trimmed());
                return true;
            }
            const bool ended = m_server.state() == QProcess::NotRunning;
            m_server.kill();
            m_server.waitForFinished();
            const QByteArray said = m_server.readAllStandardError();
            if (!ended || !said.contains("already running")) {
                qWarning("Xvfb %s did not come up (%s): %s", qPrintable(name), ended ? "it ended" : "no number",
                         said.constData());
                return false;
            }
        }
        return false;
    }

    // As at the end of a session: the server is told to end and drops its clients.
    bool stop()
    {
        if (m_server.state() == QProcess::NotRunning)
            return true;
        m_server.terminate();
        return m_server.waitForFinished(10000);
    }

    // ":N"; empty before start().
    [[nodiscard]] QString name() const { return m_name; }

    // A program's environment on this display, on X11 and without the caller's X authority.
    [[nodiscard]] QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_name);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("XAUTHORITY"));
        return env;
    }

    // Starts the built lumidex on this display with XDG_CONFIG_HOME set to `configHome`,
    // bytes that need not be UTF-8 (the shell makes them from octal escapes: Qt's environment
    // is text), and `env`'s other variables. The caller chooses the process's channels.
    [[nodiscard]] bool startLumidex(QProcess &program, const QByteArray &configHome, QProcessEnvironment env = {}) const
    {
        if (env.isEmpty())
            env = environment();
        QString escaped;
        for (const char byte : configHome)
            escaped += QStringLiteral("\\%1").arg(uint(uchar(byte)), 3, 8, QLatin1Char('0'));
        program.setProcessEnvironment(env);
        program.start(QStringLiteral("/bin/sh"),
                      {QStringLiteral("-c"), QStringLiteral("XDG_CONFIG_HOME=\"$(printf \"$1\")\" exec \"$2\""),
                       QStringLiteral("sh"), escaped, builtProgram(u"lumidex")});
        return program.waitForStarted();
    }

    // Runs xdotool on this display; what it printed, trimmed.
    QString xdotool(const QStringList &arguments) const
    {
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_name);
        tool.setProcessEnvironment(env);
        tool.start(QStringLiteral("xdotool"), arguments);
        tool.waitForFinished(10000);
        return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    }

    // The first mapped window whose name matches, once there is one; empty if none comes. A
    // window is named before it is mapped: clicked then, the click would go to the root window.
    [[nodiscard]] QString waitForWindow(const QString &name, int boundMs = ConditionBoundMs) const
    {
        QString window;
        (void)QTest::qWaitFor(
            [&] {
                window =
                    xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), name})
                        .section(QLatin1Char('\n'), 0, 0);
                return !window.isEmpty();
            },
            boundMs);
        return window;
    }

    [[nodiscard]] QString caption(const QString &window) const
    {
        return xdotool({QStringLiteral("getwindowname"), window});
    }

    // Waits until the window's caption is `caption` (trailing blanks aside).
    [[nodiscard]] bool waitForCaption(const QString &window, const QString &caption,
                                      int boundMs = ConditionBoundMs) const
    {
        return QTest::qWaitFor([&] { return this->caption(window) == caption.trimmed(); }, boundMs);
    }

    // Waits until the window has the keyboard: the program gives it the focus only once it has
    // seen the window mapped, and keys typed before then go to the window that had it.
    [[nodiscard]] bool waitForFocus(const QString &window, int boundMs = ConditionBoundMs) const
    {
        return QTest::qWaitFor([&] { return xdotool({QStringLiteral("getwindowfocus")}) == window; }, boundMs);
    }

    // A click at `at` in the window's client area.
    void click(const QString &window, QPoint at) const
    {
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(at.x()),
                 QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1")});
    }

    // Asks the window to close, as a window manager's close button does; false where the tool
    // for it was not built (no xcb).
    bool close(const QString &window) const
    {
        const QString tool = QStringLiteral(LUMIDEX_BIN_DIR "/tests/common/lumidex_test_closewindow");
        if (!QFile::exists(tool))
            return false;
        QProcess closer;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_name);
        closer.setProcessEnvironment(env);
        closer.start(tool, {window});
        return closer.waitForFinished(10000) && closer.exitStatus() == QProcess::NormalExit && closer.exitCode() == 0;
    }

    // The whole screen, from the frame buffer file the server keeps (an X window dump); null
    // without one.
    [[nodiscard]] QImage screen() const
    {
        QFile file(m_frameBuffer.filePath(QStringLiteral("Xvfb_screen0")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QByteArray dump = file.readAll();
        if (dump.size() < 100)
            return {};
        const auto field = [&dump](int index) { return qFromBigEndian<quint32>(dump.constData() + 4 * index); };
        const quint32 headerSize = field(0), width = field(4), height = field(5), bitsPerPixel = field(11),
                      bytesPerLine = field(12), colours = field(19);
        const qsizetype start = qsizetype(headerSize + 12 * colours);
        if (bitsPerPixel != 32 || dump.size() < start + qsizetype(bytesPerLine * height))
            return {};
        // A little-endian server's pixels are 0xXXRRGGBB words, as QImage's RGB32 on this machine.
        return QImage(reinterpret_cast<const uchar *>(dump.constData() + start), int(width), int(height),
                      int(bytesPerLine), QImage::Format_RGB32)
            .copy();
    }

private:
    QTemporaryDir m_frameBuffer;
    QProcess m_server;
    QString m_name;
};
