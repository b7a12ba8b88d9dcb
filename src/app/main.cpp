// Lumidex: receives screen pictures from a capture device over a serial line, shows them as
// they arrive and saves them as bitmap files.
#include "app/stopsignals.h"
#include "settings/settings.h"
#include "translation/translations.h"
#include "ui/mainunit.h"
#include "ui/setting.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>

#include <csignal>
#include <cstring>

namespace {

void describeCommandLine(QCommandLineParser &parser)
{
    parser.setApplicationDescription(QStringLiteral(
        "Receives screen pictures from a capture device over a serial line, shows them as they arrive\n"
        "and saves them as bitmap files. The window takes no other command line."));
    parser.addHelpOption();
    parser.addVersionOption();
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

} // namespace

int main(int argc, char *argv[])
{
    // A write past the file-size limit (ulimit -f) must come back short and be reported, not
    // end the program with SIGXFSZ.
    std::signal(SIGXFSZ, SIG_IGN);
    if (asksForHelpOrVersion(argc, argv)) {
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("lumidex"));
        QCoreApplication::setApplicationVersion(QStringLiteral(LUMIDEX_VERSION));
        QCommandLineParser parser;
        describeCommandLine(parser);
        parser.process(app);
        return 0;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral(LUMIDEX_VERSION));
    {
        // What is left once Qt has taken its own options (-platform, -display ...).
        QCommandLineParser parser;
        describeCommandLine(parser);
        parser.process(app);
        if (!parser.positionalArguments().isEmpty())
            parser.showHelp(2);
    }
    // The title until the first status change; the window then shows the status word.
    QApplication::setApplicationName(QStringLiteral("Lumidex"));
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.lumidex.Lumidex"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("io.github.lumidex.Lumidex")));
    installTranslations(app);

    // Logging out, kill and Ctrl-C take the same road as closing the window: the event loop
    // ends, then the port is closed and the settings are written.
    StopSignals stopSignals;
    QObject::connect(&stopSignals, &StopSignals::stopRequested, &app, [] { QCoreApplication::quit(); });
    if (!stopSignals.install())
        qWarning("lumidex: cannot catch termination signals; settings are saved only when the window closes");

    MainFormOptions options;
    options.settingsPath = settingsFilePath();
    TMainForm mainForm(options);
    TSettingDlg settingDlg(&mainForm);
    mainForm.setSettingDialog(&settingDlg);

    mainForm.show();
    return QApplication::exec();
}
