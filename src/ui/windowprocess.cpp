// SPDX-License-Identifier: MIT
#include "windowprocess.h"

#include "mainunit.h"
#include "sessionbus.h"
#include "system/platformchoice.h"
#include "system/processguards.h"
#include "system/stopsignals.h"

#include <QApplication>
#include <QIcon>
#include <QPixmapCache>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include <unistd.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// The window that is ended if the process ends through exit() while it runs.
TMainForm *s_runningForm = nullptr;

// When the display goes away, Qt's X11 plugin ends the process with exit() from inside the
// event loop: no signal, no aboutToQuit, no destructors of ours. exit() still runs the
// functions registered here, and the window and its saves are still intact then: the window
// ends as on a stop signal, its saves under way get their time, and the settings are written
// with plain system calls.
void endWindowOnExit()
{
    TMainForm *form = std::exchange(s_runningForm, nullptr);
    if (!form)
        return;
    form->endWithoutDisplay();
    // The rest of exit() would take down Qt's statics around threads that a hanging drive
    // still holds; Qt's own status for a lost display is 1.
    std::fflush(nullptr);
    ::_exit(1);
}

void releaseFreedHeap()
{
#ifdef __GLIBC__
    ::malloc_trim(0);
#endif
}

} // namespace

bool prepareWindowProcess()
{
    preferX11WhereBothAreThere();
    printPlatformWarningsOnce();
    return leaveSilentSessionBus();
}

void warnSilentSessionBus()
{
    qWarning("lumidex: %s",
             qPrintable(QCoreApplication::translate(
                 "Lumidex", "the session bus does not answer; going on without it (no desktop notifications)")));
}

void settleWindowApplication()
{
    keepOneWorkerThread();
    // The style keeps the look of each button state it draws in Qt's pixmap cache, whose first
    // entry starts a 30 s clean-up timer: the window then woke on its own half a minute after
    // it started or after a picture changed its buttons, with nothing to do for the user. The
    // few controls here are drawn again instead when they change.
    QPixmapCache::setCacheLimit(0);
    // The title until the first status change; the window then shows the status word.
    QApplication::setApplicationName(QStringLiteral("Lumidex"));
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.lumidex.Lumidex"));
}

int runMainWindow(const QByteArray &settingsFile)
{
    int result = 0;
    {
        // Logging out, kill and Ctrl-C take the same road as closing the window: the event loops
        // end (modal ones too), then the port is closed and the settings are written.
        StopSignals stopSignals;
        QObject::connect(&stopSignals, &StopSignals::stopRequested, qApp, [] { QCoreApplication::exit(0); });
        if (!stopSignals.install())
            qWarning(
                "lumidex: %s",
                qPrintable(QCoreApplication::translate(
                    "Lumidex", "cannot catch termination signals; settings are saved only when the window closes")));

        TMainForm mainForm(settingsFile);
        mainForm.setEndingBySignal([&stopSignals] { return stopSignals.received(); });

        s_runningForm = &mainForm;
        std::atexit(endWindowOnExit);

        mainForm.show();
        // Looking the icon up in the icon theme takes longer than anything else the first frame
        // needs; the window system takes it a moment later.
        QTimer::singleShot(0, &mainForm, [] {
            QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("io.github.lumidex.Lumidex")));
            // The look-up reads the icon themes' whole indexes (thousands of folder entries) and
            // frees them again; their pages go back to the system rather than staying in the
            // heap, unused, for the rest of the run.
            releaseFreedHeap();
        });
        // A signal taken up by a box during start-up has ended that box's loop already.
        result = stopSignals.received() ? 0 : QApplication::exec();
        s_runningForm = nullptr;
    }
    // The window has ended and the settings are written. Qt 6.4's Wayland client can then
    // wait for ever for its own event thread while the application object is taken down.
    StopSignals::endWithinTakeUpTime(result);
    return result;
}
