// SPDX-License-Identifier: MIT
// The real lumidex program on a virtual X display of the test's own, driven by xdotool as a
// person's mouse would drive it.
#pragma once

#include "bounds.h"
#include "programs.h"

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QLatin1Char>
#include <QPoint>
#include <QProcess>
#include <QSize>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

// Where the designed controls sit in the window's client area, at their middles.
inline constexpr QPoint StartButtonCentre(404, 32);  // 368,16, 73 x 33
inline constexpr QPoint EndButtonCentre(404, 80);    // 368,64, 73 x 33
inline constexpr QPoint FolderButtonCentre(40, 296); // 8,284, 65 x 25

// Runs xdotool on the X display `display`; what it printed, trimmed. `finished` tells whether
// it ended in time.
QString runXdotool(const QString &display, const QStringList &arguments, bool *finished = nullptr);

class VirtualDisplay
{
public:
    // Generous: a loaded machine may take long to start a server, and the wait ends as soon
    // as the server answers or ends.
    static constexpr int StartBoundMs = 2 * ConditionBoundMs;

    VirtualDisplay() = default;
    ~VirtualDisplay() { stop(); }
    VirtualDisplay(const VirtualDisplay &) = delete;
    VirtualDisplay &operator=(const VirtualDisplay &) = delete;

    // Xvfb and xdotool are installed (./test.sh installs them).
    [[nodiscard]] static bool available();

    // Starts the server; with `keepFrameBuffer`, it keeps its screen in a file for screen().
    // Numbers well above the usual ones, picked at random, keep clear of displays that other
    // programs start and end meanwhile. Without -noreset the server resets when its last
    // client leaves, and refuses the next program that connects during the reset.
    [[nodiscard]] bool start(QSize screen = {1024, 768}, bool keepFrameBuffer = false);

    // As at the end of a session: the server is told to end and drops its clients.
    bool stop();

    // ":N"; empty before start().
    [[nodiscard]] QString name() const { return m_name; }

    // A program's environment on this display, on X11 and without the caller's X authority.
    [[nodiscard]] QProcessEnvironment environment() const;

    // Starts the built lumidex on this display with XDG_CONFIG_HOME set to `configHome`,
    // bytes that need not be UTF-8 (the shell makes them from octal escapes: Qt's environment
    // is text), and `env`'s other variables. The caller chooses the process's channels.
    // `wrapper` (a tracer's command line, say) runs lumidex in its stead.
    [[nodiscard]] bool startLumidex(QProcess &program, const QByteArray &configHome, QProcessEnvironment env = {},
                                    const QStringList &wrapper = {}) const;

    // Runs xdotool on this display; what it printed, trimmed.
    QString xdotool(const QStringList &arguments) const;

    // The first mapped window whose name matches, once there is one; empty if none comes. A
    // window is named before it is mapped: clicked then, the click would go to the root window.
    [[nodiscard]] QString waitForWindow(const QString &name, int boundMs = ConditionBoundMs) const;

    [[nodiscard]] QString caption(const QString &window) const;

    // Waits until the window's caption is `caption` (trailing blanks aside).
    [[nodiscard]] bool waitForCaption(const QString &window, const QString &caption,
                                      int boundMs = ConditionBoundMs) const;

    // Waits until the window has the keyboard: the program gives it the focus only once it has
    // seen the window mapped, and keys typed before then go to the window that had it.
    [[nodiscard]] bool waitForFocus(const QString &window, int boundMs = ConditionBoundMs) const;

    // A click at `at` in the window's client area.
    void click(const QString &window, QPoint at) const;

    // Asks the window to close, as a window manager's close button does; false where the tool
    // for it was not built (no xcb).
    bool close(const QString &window) const;

    // The whole screen, from the frame buffer file the server keeps (an X window dump); null
    // without one.
    [[nodiscard]] QImage screen() const;

private:
    QTemporaryDir m_frameBuffer;
    QProcess m_server;
    QString m_name;
};
