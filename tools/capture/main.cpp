// SPDX-License-Identifier: MIT
// lumidex-capture: receives pictures from the capture device, or replays a recording of the
// line, and saves them without a window.
#include "captureoptions.h"
#include "capturesession.h"
#include "system/commandlinetext.h"
#include "system/processguards.h"
#include "system/versiontext.h"
#include "translation/translations.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    installProcessGuards();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lumidex-capture"));
    installTranslations(app);

    const ParsedCaptureOptions parsed = parseCaptureOptions(decodeArguments(argc, argv));
    if (parsed.options.help) {
        std::fputs(captureUsage().toUtf8().constData(), stdout);
        return ExitSuccess;
    }
    if (parsed.options.version) {
        std::fputs(versionText("lumidex-capture", LUMIDEX_VERSION).constData(), stdout);
        return ExitSuccess;
    }
    if (parsed.failure) {
        std::fputs(usageErrorLine("lumidex-capture", parsed.failure.text()).constData(), stderr);
        return ExitUsage;
    }
    return runCapture(parsed.options);
}
