// Lumidex: receives screen pictures from a capture device over a serial line, shows them as
// they arrive and saves them as bitmap files.
#include "app/stopsignals.h"
#include "settings/settings.h"
#include "ui/mainunit.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // The title until the first status change; the window then shows the status word.
    QApplication::setApplicationName(QStringLiteral("Lumidex"));

    // Logging out, kill and Ctrl-C take the same road as closing the window: the event loop
    // ends, then the port is closed and the settings are written.
    StopSignals stopSignals;
    QObject::connect(&stopSignals, &StopSignals::stopRequested, &app, [] { QCoreApplication::quit(); });
    if (!stopSignals.install())
        qWarning("lumidex: cannot catch termination signals; settings are saved only when the window closes");

    MainFormOptions options;
    options.settingsPath = settingsFilePath();
    TMainForm mainForm(options);

    mainForm.show();
    return QApplication::exec();
}
