// SPDX-License-Identifier: MIT
// Lumidex: receives screen pictures from a capture device over a serial line, shows them as
// they arrive and saves them as bitmap files.
#include "settings/settings.h"
#include "system/commandlinetext.h"
#include "system/platformchoice.h"
#include "system/processguards.h"
#include "system/stopsignals.h"
#include "system/versiontext.h"
#include "translation/translations.h"
#include "ui/mainunit.h"
#include "ui/sessionbus.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QPixmapCache>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <unistd.h>

namespace {

// Returns the version option, whose answer is ours: it also names the licence.
QCommandLineOption describeCommandLine(QCommandLineParser &parser)
{
    parser.setApplicationDescription(QCoreApplication::translate(
        "Lumidex",
        "Receives screen pictures from a capture device over a serial line, shows them as they arrive\n"
        "and saves them as bitmap files. The window takes no other command line."));
    parser.addHelpOption();
    return parser.addVersionOption();
}

// --help and --version answer without a display; anything else is for the window.
[[nodiscard]] bool asksForHelpOrVersion(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        for (const char *option : {"-h", "--help", "-help", "--help-all", "-v", "--version", "-version", "-?"}) {
            if (std::strcmp(argv[i], option) == 0)
                return true;
        }
    }
    return false;
}

// Options Qt's window system and widgets take for themselves, with and without a value.
constexpr std::array QtValueOptions{"platform",
                                    "platformpluginpath",
                                    "platformtheme",
                                    "plugin",
                                    "qwindowgeometry",
                                    "qwindowicon",
                                    "qwindowtitle",
                                    "session",
                                    "display",
                                    "name",
                                    "geometry",
                                    "title",
                                    "style",
                                    "stylesheet",
                                    "visual",
                                    "ncols",
                                    "im",
                                    "inputstyle",
                                    "qmljsdebugger"};
constexpr std::array QtFlagOptions{"reverse", "widgetcount", "nograb", "dograb", "sync", "cmap"};

// The first argument that neither Qt nor the window takes, as an error that names it; unset
// when every one is usable. Checked before anything connects to a display.
[[nodiscard]] std::optional<QString> unusableArgument(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (!argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-"))
            return QCoreApplication::translate("Lumidex", "unexpected argument '%1'").arg(argument);
        QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
        const bool hasValue = name.contains(QLatin1Char('='));
        name = name.section(QLatin1Char('='), 0, 0);
        const QByteArray key = name.toLatin1();
        const auto is = [&key](const char *option) { return key == option; };
        if (std::any_of(QtValueOptions.begin(), QtValueOptions.end(), is)) {
            if (!hasValue && ++i >= argc)
                return QCoreApplication::translate("Lumidex", "option '%1' needs a value").arg(argument);
            continue;
        }
        if (!hasValue && std::any_of(QtFlagOptions.begin(), QtFlagOptions.end(), is))
            continue;
        return QCoreApplication::translate("Lumidex", "unknown option '%1'").arg(argument);
    }
    return std::nullopt;
}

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

} // namespace

int main(int argc, char *argv[])
{
    // When the X server ends, libxcb may still be writing to its socket: SIGPIPE would end the
    // process there and then, before Qt's X11 plugin sees the broken connection.
    installProcessGuards();
    if (asksForHelpOrVersion(argc, argv)) {
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("lumidex"));
        QCoreApplication::setApplicationVersion(QStringLiteral(LUMIDEX_VERSION));
        installTranslations(app);
        QCommandLineParser parser;
        const QCommandLineOption version = describeCommandLine(parser);
        if (parser.parse(QCoreApplication::arguments()) && parser.isSet(version)
            && !parser.isSet(QStringLiteral("help"))) {
            std::fputs(versionText("lumidex", LUMIDEX_VERSION).constData(), stdout);
            return 0;
        }
        if (!parser.parse(QCoreApplication::arguments())) {
            std::fputs(usageErrorLine("lumidex", parser.errorText()).constData(), stderr);
            return 2;
        }
        // --help-all lists Qt's own options too, which only Qt's own answer holds.
        if (QCoreApplication::arguments().contains(QStringLiteral("--help-all")))
            parser.process(app);
        std::fputs(qPrintable(helpWithBareName(parser.helpText(), "lumidex")), stdout);
        return 0;
    }
    // A command line the window cannot use is refused before any display is touched.
    if (unusableArgument(argc, argv)) {
        QCoreApplication app(argc, argv);
        installTranslations(app);
        std::fputs(usageErrorLine("lumidex", *unusableArgument(argc, argv)).constData(), stderr);
        return 2;
    }

    preferX11WhereBothAreThere();
    printPlatformWarningsOnce();
    const bool busSilent = leaveSilentSessionBus();
    QApplication app(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral(LUMIDEX_VERSION));
    installTranslations(app);
    if (busSilent)
        qWarning("lumidex: %s",
                 qPrintable(QCoreApplication::translate(
                     "Lumidex", "the session bus does not answer; going on without it (no desktop notifications)")));
    {
        // What is left once Qt has taken its own options (-platform, -display ...).
        QCommandLineParser parser;
        describeCommandLine(parser);
        parser.process(app);
        if (!parser.positionalArguments().isEmpty())
            parser.showHelp(2);
    }
    // Qt's drawing code spreads large fills and image draws over the global pool. Left as it
    // is, the pool keeps up to one thread per core, each with a descriptor of its own, and
    // makes them anew after 30 s idle: under a tight descriptor limit (ulimit -n) a picture's
    // save then fails for want of one, or GLib ends the process when a new thread finds none.
    // One thread, made once, at the first paint.
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    QThreadPool::globalInstance()->setExpiryTimeout(-1);
    // The style keeps the look of each button state it draws in Qt's pixmap cache, whose first
    // entry starts a 30 s clean-up timer: the window then woke on its own half a minute after
    // it started or after a picture changed its buttons, with nothing to do for the user. The
    // few controls here are drawn again instead when they change.
    QPixmapCache::setCacheLimit(0);
    // The title until the first status change; the window then shows the status word.
    QApplication::setApplicationName(QStringLiteral("Lumidex"));
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.lumidex.Lumidex"));

    int result = 0;
    {
        // Logging out, kill and Ctrl-C take the same road as closing the window: the event loops
        // end (modal ones too), then the port is closed and the settings are written.
        StopSignals stopSignals;
        QObject::connect(&stopSignals, &StopSignals::stopRequested, &app, [] { QCoreApplication::exit(0); });
        if (!stopSignals.install())
            qWarning(
                "lumidex: %s",
                qPrintable(QCoreApplication::translate(
                    "Lumidex", "cannot catch termination signals; settings are saved only when the window closes")));

        TMainForm mainForm(settingsFileName());
        mainForm.setEndingBySignal([&stopSignals] { return stopSignals.received(); });

        s_runningForm = &mainForm;
        std::atexit(endWindowOnExit);

        mainForm.show();
        // Looking the icon up in the icon theme takes longer than anything else the first frame
        // needs; the window system takes it a moment later.
        QTimer::singleShot(0, &mainForm, [] {
            QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("io.github.lumidex.Lumidex")));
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
