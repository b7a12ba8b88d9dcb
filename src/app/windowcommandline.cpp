// SPDX-License-Identifier: MIT
#include "windowcommandline.h"

#include "system/commandlinetext.h"
#include "system/failure.h"
#include "system/versiontext.h"
#include "translation/translations.h"

#include <QApplication>
#include <QCommandLineParser>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace {

// Returns the version option, whose answer is ours: it also names the licence.
QCommandLineOption describeCommandLine(QCommandLineParser &parser)
{
    parser.setApplicationDescription(QCoreApplication::translate(
        "Lumidex",
        "Receives screen pictures from a capture device over a serial line, shows them as they arrive\n"
        "and saves them as bitmap files. The window takes no other command line."));
    // Registers "help" and "help-all" as separate options, so isSet("help") stays false when only
    // --help-all was given.
    parser.addHelpOption();
    return parser.addVersionOption();
}

// --help and --version answer without a display; anything else is for the window.
[[nodiscard]] bool asksForHelpOrVersion(int argc, char *argv[])
{
    // Scans the raw argv from 1, past the program's name, because no application object exists yet
    // to supply arguments().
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

// Fails at the first argument that neither Qt nor the window takes, naming it. Checked before
// anything connects to a display.
Failure unusableArgument(int argc, char *argv[])
{
    // The index also moves inside the loop, when an option takes the next argument as its value.
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        // A lone "-" counts as a plain word, not an option, and is refused with the same message.
        if (!argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-"))
            return Failure(QCoreApplication::translate("Lumidex", "unexpected argument '%1'").arg(argument));
        QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
        // Read before the name is cut at "=": "--platform=xcb" gives the name "platform" with
        // hasValue true.
        const bool hasValue = name.contains(QLatin1Char('='));
        name = name.section(QLatin1Char('='), 0, 0);
        const QByteArray key = name.toLatin1();
        const auto is = [&key](const char *option) { return key == option; };
        if (std::any_of(QtValueOptions.begin(), QtValueOptions.end(), is)) {
            // The index advances only when there was no "=": for "-platform xcb" it moves onto
            // "xcb", which the loop then passes unjudged, even if it starts with a dash. With
            // "-platform" as the last argument it reaches argc, and the value is reported missing.
            if (!hasValue && ++i >= argc)
                return Failure(QCoreApplication::translate("Lumidex", "option '%1' needs a value").arg(argument));
            continue;
        }
        // A flag written with a value, such as "-reverse=1", does not match here and ends as an
        // unknown option.
        if (!hasValue && std::any_of(QtFlagOptions.begin(), QtFlagOptions.end(), is))
            continue;
        return Failure(QCoreApplication::translate("Lumidex", "unknown option '%1'").arg(argument));
    }
    // An empty Failure tests false, which the caller reads as a usable command line.
    return {};
}

} // namespace

std::optional<int> answerWithoutDisplay(int argc, char *argv[])
{
    if (asksForHelpOrVersion(argc, argv)) {
        // Local to this block, so it is gone before main could build its QApplication; only one
        // application object may exist at a time.
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("lumidex"));
        QCoreApplication::setApplicationVersion(QStringLiteral(LUMIDEX_VERSION));
        // Must precede describeCommandLine, which translates the description at the moment it is
        // called.
        installTranslations(app);
        QCommandLineParser parser;
        const QCommandLineOption version = describeCommandLine(parser);
        // parse() only reports, where process() would print Qt's own version answer and exit. Help
        // wins when both options are given.
        if (parser.parse(QCoreApplication::arguments()) && parser.isSet(version)
            && !parser.isSet(QStringLiteral("help"))) {
            std::fputs(versionText("lumidex", LUMIDEX_VERSION).constData(), stdout);
            return 0;
        }
        // Reached for a failed parse as well as for help; parsing again tells the two apart.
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
        // The test above ran without translations and served only as a yes or no; the argument is
        // judged again once they are installed, for a message in the user's language.
        QCoreApplication app(argc, argv);
        installTranslations(app);
        std::fputs(usageErrorLine("lumidex", unusableArgument(argc, argv).text()).constData(), stderr);
        return 2;
    }
    return std::nullopt;
}

void takeWindowCommandLine(QApplication &app)
{
    QCommandLineParser parser;
    describeCommandLine(parser);
    // Relies on the QApplication constructor having removed Qt's own options from the arguments;
    // the parser knows none of them and would reject them.
    parser.process(app);
    // Plain words are no error to the parser, so they are checked here; showHelp ends the process
    // and does not return.
    if (!parser.positionalArguments().isEmpty())
        parser.showHelp(2);
}
