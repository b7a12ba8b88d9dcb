// SPDX-License-Identifier: MIT
// lumidex-sim: plays the capture device's side of the serial protocol, for trying the program
// without one, and plays the faults of real devices and cables on purpose, for testing it.
// It is a second implementation of the protocol to test the receiver against, so it takes none
// of the core's constants (simdevice.h); only the list of bit rates, which are the program's
// settings rather than the protocol, how a receiver samples a line sent at another rate, and
// the loading of translations come from the core.
#include "simoptions.h"
#include "simserve.h"
#include "system/commandlinetext.h"
#include "system/processguards.h"
#include "system/versiontext.h"
#include "translation/translations.h"

#include <QCoreApplication>

#include <cstdio>

using namespace LumidexSim;

int main(int argc, char *argv[])
{
    installProcessGuards();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lumidex-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(LUMIDEX_VERSION));
    installTranslations(app);

    const ParsedSimOptions parsed = parseSimOptions(QCoreApplication::arguments());
    if (parsed.options.help) {
        std::fputs(qPrintable(helpWithBareName(parsed.helpText, "lumidex-sim")), stdout);
        return 0;
    }
    if (parsed.options.version) {
        std::fputs(versionText("lumidex-sim", LUMIDEX_VERSION).constData(), stdout);
        return 0;
    }
    if (parsed.failure) {
        std::fputs(usageErrorLine("lumidex-sim", parsed.failure.text()).constData(), stderr);
        return exitUsage;
    }
    return serve(parsed.options);
}
