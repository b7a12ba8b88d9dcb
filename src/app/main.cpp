// SPDX-License-Identifier: MIT
// Lumidex: receives screen pictures from a capture device over a serial line, shows them as
// they arrive and saves them as bitmap files.
#include "settings/settings.h"
#include "system/processguards.h"
#include "translation/translations.h"
#include "ui/windowprocess.h"
#include "windowcommandline.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // When the X server ends, libxcb may still be writing to its socket: SIGPIPE would end the
    // process there and then, before Qt's X11 plugin sees the broken connection.
    installProcessGuards();
    if (const std::optional<int> answered = answerWithoutDisplay(argc, argv))
        return *answered;

    const bool busSilent = prepareWindowProcess();
    QApplication app(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral(LUMIDEX_VERSION));
    installTranslations(app);
    if (busSilent)
        warnSilentSessionBus();
    takeWindowCommandLine(app);
    settleWindowApplication();
    return runMainWindow(settingsFileName());
}
