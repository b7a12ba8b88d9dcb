// SPDX-License-Identifier: MIT
#include "simoptions.h"

#include "simtext.h"

#include "reception/bitrates.h"

#include <QCommandLineParser>
#include <QCoreApplication>

namespace LumidexSim {

namespace {

// A whole number from `low` to `high`, or an error naming the option.
bool numberOption(const QCommandLineParser &parser, const QCommandLineOption &option, int low, int high, int &value,
                  QString &error)
{
    const QString text = parser.value(option);
    bool ok = false;
    const int number = text.toInt(&ok);
    if (!ok || number < low || number > high) {
        error = SimText::tr("--%1 needs a number from %2 to %3, not '%4'")
                    .arg(option.names().constFirst())
                    .arg(low)
                    .arg(high)
                    .arg(text);
        return false;
    }
    value = number;
    return true;
}

} // namespace

QString simUsage()
{
    return SimText::tr("usage: lumidex-sim (--pty | --port DEVICE | --output FILE) [--baud RATE] [--count N] [--pace] "
                       "[FAULTS] [IMAGE ...]\n");
}

ParsedSimOptions parseSimOptions(const QStringList &arguments)
{
    ParsedSimOptions result;
    SimOptions &options = result.options;

    QCommandLineParser parser;
    parser.setApplicationDescription(SimText::tr("Sends pictures the way the capture device does."));
    const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")}, SimText::tr("Show this help."));
    const QCommandLineOption ptyOption(
        QStringLiteral("pty"), SimText::tr("Serve on a new pseudo-terminal; its path is the first line of output."));
    const QCommandLineOption portOption(QStringLiteral("port"), SimText::tr("Serve on a serial device."),
                                        QStringLiteral("DEVICE"));
    const QCommandLineOption outputOption(QStringLiteral("output"),
                                          SimText::tr("Write the byte stream to FILE (- for standard output)."),
                                          QStringLiteral("FILE"));
    const QCommandLineOption baudOption(QStringLiteral("baud"),
                                        SimText::tr("Bit rate: %1 (default: 57600).").arg(supportedBitRatesText()),
                                        QStringLiteral("RATE"), QString::number(DefaultBitRate));
    const QCommandLineOption countOption(
        QStringLiteral("count"),
        SimText::tr("Number of pictures (default: each IMAGE once with --output, endless otherwise)."),
        QStringLiteral("N"));
    const QCommandLineOption paceOption(QStringLiteral("pace"), SimText::tr("Send at the real rate of the line."));
    const QCommandLineOption holdOption(QStringLiteral("hold"),
                                        SimText::tr("After the last picture keep the line open until interrupted."));
    const QCommandLineOption strayOption(QStringLiteral("stray"),
                                         SimText::tr("Fault: N bytes of noise (never a Q) before each sync string."),
                                         QStringLiteral("N"));
    const QCommandLineOption noCrOption(QStringLiteral("no-cr"), SimText::tr("Fault: the greeting line never ends."));
    const QCommandLineOption shortHeaderOption(QStringLiteral("short-header"),
                                               SimText::tr("Fault: the header is cut after K bytes (0 to 11)."),
                                               QStringLiteral("K"));
    const QCommandLineOption lineBytesOption(
        QStringLiteral("line-bytes"), SimText::tr("Fault: lines of N bytes instead of 640; the header announces them."),
        QStringLiteral("N"));
    const QCommandLineOption extraLinesOption(QStringLiteral("extra-lines"),
                                              SimText::tr("Fault: N lines past the 240th; the header announces them."),
                                              QStringLiteral("N"));
    const QCommandLineOption cutAtOption(
        QStringLiteral("cut-at"),
        SimText::tr("Fault: each picture stops after LINE lines, as if the cable were pulled."),
        QStringLiteral("LINE"));
    const QCommandLineOption noWaitOption(
        QStringLiteral("no-wait"),
        SimText::tr("Fault: the picture follows the greeting without waiting for the reply."));
    const QCommandLineOption versionOption(QStringLiteral("version"), SimText::tr("Show the version."));
    parser.addOptions({helpOption, versionOption, ptyOption, portOption, outputOption, baudOption, countOption,
                       paceOption, holdOption, strayOption, noCrOption, shortHeaderOption, lineBytesOption,
                       extraLinesOption, cutAtOption, noWaitOption});
    parser.addPositionalArgument(QStringLiteral("IMAGE"),
                                 SimText::tr("Pictures to send, in turn (default: a built-in test picture)."),
                                 QStringLiteral("[IMAGE ...]"));

    if (!parser.parse(arguments)) {
        result.error = parser.errorText();
        return result;
    }
    if (parser.isSet(helpOption)) {
        options.help = true;
        result.helpText = parser.helpText();
        return result;
    }
    if (parser.isSet(versionOption)) {
        options.version = true;
        return result;
    }

    const int modes = int(parser.isSet(ptyOption)) + int(parser.isSet(portOption)) + int(parser.isSet(outputOption));
    if (modes != 1) {
        result.error = SimText::tr("give exactly one of --pty, --port or --output");
        return result;
    }
    options.mode = parser.isSet(ptyOption) ? SimOptions::Mode::Pty
        : parser.isSet(portOption)         ? SimOptions::Mode::Port
                                           : SimOptions::Mode::Output;
    options.device = parser.value(portOption);
    options.outputFile = parser.value(outputOption);

    // The simulator offers the rates the program does: they are its settings, not the protocol.
    bool ok = false;
    const QString baudText = parser.value(baudOption);
    options.baud = baudText.toInt(&ok);
    if (!ok || !isSupportedBitRate(options.baud)) {
        result.error = SimText::tr("unsupported bit rate '%1'").arg(baudText);
        return result;
    }

    options.imageFiles = parser.positionalArguments();
    if (parser.isSet(countOption)) {
        const QString countText = parser.value(countOption);
        options.count = countText.toInt(&ok);
        if (!ok || options.count < 1) {
            result.error = SimText::tr("bad picture count '%1'").arg(countText);
            return result;
        }
    } else if (options.mode == SimOptions::Mode::Output) {
        options.count = options.imageFiles.isEmpty() ? 1 : int(options.imageFiles.size());
    }
    options.pace = parser.isSet(paceOption);
    options.hold = parser.isSet(holdOption);

    Faults &faults = options.faults;
    constexpr int many = 1 << 24;
    QString &error = result.error;
    if (parser.isSet(strayOption) && !numberOption(parser, strayOption, 0, many, faults.strayBytes, error))
        return result;
    faults.noCarriageReturn = parser.isSet(noCrOption);
    if (parser.isSet(shortHeaderOption)
        && !numberOption(parser, shortHeaderOption, 0, headerBytes - 1, faults.headerBytesSent, error))
        return result;
    if (parser.isSet(lineBytesOption) && !numberOption(parser, lineBytesOption, 1, 65535, faults.lineLength, error))
        return result;
    if (parser.isSet(extraLinesOption) && !numberOption(parser, extraLinesOption, 0, 10000, faults.extraLines, error))
        return result;
    if (parser.isSet(cutAtOption)
        && !numberOption(parser, cutAtOption, 0, pictureHeight + faults.extraLines - 1, faults.cutAtLine, error))
        return result;
    faults.noWait = parser.isSet(noWaitOption);
    return result;
}

} // namespace LumidexSim
