// SPDX-License-Identifier: MIT
#include "simoptions.h"

#include "simtext.h"

#include "serialline/bitrates.h"

#include <QCommandLineParser>
#include <QCoreApplication>

namespace LumidexSim {

namespace {

// A whole number from `low` to `high` into `value`, or a failure naming the option.
Failure numberOption(const QCommandLineParser &parser, const QCommandLineOption &option, int low, int high, int &value)
{
    const QString text = parser.value(option);
    bool ok = false;
    // toInt() clears ok for empty text, for trailing letters such as "12x" and for numbers too
    // large for an int, so these fail in the same way as a number out of range. Both bounds are
    // themselves allowed.
    const int number = text.toInt(&ok);
    if (!ok || number < low || number > high) {
        // The typed text goes in last: a "%1" inside it is then not taken for a place marker by a
        // later arg().
        return Failure(SimText::tr("--%1 needs a number from %2 to %3, not '%4'")
                           .arg(option.names().constFirst())
                           .arg(low)
                           .arg(high)
                           .arg(text));
    }
    // Written only after the checks, so on failure the caller's value keeps what it held before.
    value = number;
    return {};
}

// The options lumidex-sim knows, with the help texts --help shows, in its order.
struct SimCommandLine
{
    QCommandLineParser parser;
    // A plain option like the others: the parser only records it, and parseSimOptions() turns it
    // into the help text without ending the program.
    const QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}, SimText::tr("Show this help.")};
    const QCommandLineOption pty{QStringLiteral("pty"),
                                 SimText::tr("Serve on a new pseudo-terminal; its path is the first line of output.")};
    const QCommandLineOption port{QStringLiteral("port"), SimText::tr("Serve on a serial device."),
                                  QStringLiteral("DEVICE")};
    const QCommandLineOption output{QStringLiteral("output"),
                                    SimText::tr("Write the byte stream to FILE (- for standard output)."),
                                    QStringLiteral("FILE")};
    // The default value makes parser.value() return DefaultBitRate as text when --baud is absent,
    // so readSending() needs no separate case for it.
    const QCommandLineOption baud{QStringLiteral("baud"),
                                  SimText::tr("Bit rate: %1 (default: 57600).").arg(supportedBitRatesText()),
                                  QStringLiteral("RATE"), QString::number(DefaultBitRate)};
    const QCommandLineOption count{
        QStringLiteral("count"),
        SimText::tr("Number of pictures (default: each IMAGE once with --output, endless otherwise)."),
        QStringLiteral("N")};
    const QCommandLineOption pace{QStringLiteral("pace"), SimText::tr("Send at the real rate of the line.")};
    const QCommandLineOption fullSpeed{
        QStringLiteral("full-speed"),
        SimText::tr("With --pty: send as fast as the pseudo-terminal takes, not at the rate of the line.")};
    const QCommandLineOption hold{QStringLiteral("hold"),
                                  SimText::tr("After the last picture keep the line open until interrupted.")};
    const QCommandLineOption stray{QStringLiteral("stray"),
                                   SimText::tr("Fault: N bytes of noise (never a Q) before each sync string."),
                                   QStringLiteral("N")};
    const QCommandLineOption noCr{QStringLiteral("no-cr"), SimText::tr("Fault: the greeting line never ends.")};
    const QCommandLineOption shortHeader{QStringLiteral("short-header"),
                                         SimText::tr("Fault: the header is cut after K bytes (0 to 11)."),
                                         QStringLiteral("K")};
    const QCommandLineOption lineBytes{
        QStringLiteral("line-bytes"), SimText::tr("Fault: lines of N bytes instead of 640; the header announces them."),
        QStringLiteral("N")};
    const QCommandLineOption extraLines{QStringLiteral("extra-lines"),
                                        SimText::tr("Fault: N lines past the 240th; the header announces them."),
                                        QStringLiteral("N")};
    const QCommandLineOption cutAt{
        QStringLiteral("cut-at"),
        SimText::tr("Fault: each picture stops after LINE lines, as if the cable were pulled."),
        QStringLiteral("LINE")};
    const QCommandLineOption noWait{
        QStringLiteral("no-wait"),
        SimText::tr("Fault: the picture follows the greeting without waiting for the reply.")};
    const QCommandLineOption sentAt{
        QStringLiteral("sent-at"),
        SimText::tr("Fault: the device sends at RATE, another than --baud: the bytes come as a receiver at --baud "
                    "sees them."),
        QStringLiteral("RATE")};
    const QCommandLineOption version{QStringLiteral("version"), SimText::tr("Show the version.")};

    // The members are initialised before this body runs, so the options are complete when the
    // parser takes them. An option added as a member must also join the list here, or parse()
    // rejects it as unknown.
    SimCommandLine()
    {
        parser.setApplicationDescription(SimText::tr("Sends pictures the way the capture device does."));
        parser.addOptions({help, version, pty, port, output, baud, count, pace, fullSpeed, hold, stray, noCr,
                           shortHeader, lineBytes, extraLines, cutAt, noWait, sentAt});
        parser.addPositionalArgument(QStringLiteral("IMAGE"),
                                     SimText::tr("Pictures to send, in turn (default: a built-in test picture)."),
                                     QStringLiteral("[IMAGE ...]"));
    }

    [[nodiscard]] bool isSet(const QCommandLineOption &option) const { return parser.isSet(option); }
};

// Where the device's end of the line is: exactly one of --pty, --port and --output.
Failure readMode(const SimCommandLine &line, SimOptions &options)
{
    // Each option counts once, however often it is given. None gives 0 and --pty with --port gives
    // 2; both are refused.
    const int modes = int(line.isSet(line.pty)) + int(line.isSet(line.port)) + int(line.isSet(line.output));
    if (modes != 1)
        return Failure(SimText::tr("give exactly one of --pty, --port or --output"));
    // Exactly one of the three is set here, so the last branch needs no test of its own.
    options.mode = line.isSet(line.pty) ? SimOptions::Mode::Pty
        : line.isSet(line.port)         ? SimOptions::Mode::Port
                                        : SimOptions::Mode::Output;
    // These two options have no default, so the one that was not given yields an empty string.
    options.device = line.parser.value(line.port);
    options.outputFile = line.parser.value(line.output);
    return {};
}

// The rate, the pictures and how many of them, and how they are sent.
Failure readSending(const SimCommandLine &line, SimOptions &options)
{
    // The simulator offers the rates the program does: they are its settings, not the protocol.
    bool ok = false;
    const QString baudText = line.parser.value(line.baud);
    // A text that is no number leaves 0 here, so options.baud is usable only once the check below
    // has passed.
    options.baud = baudText.toInt(&ok);
    if (!ok || !isSupportedBitRate(options.baud))
        return Failure(SimText::tr("unsupported bit rate '%1'").arg(baudText));
    options.imageFiles = line.parser.positionalArguments();
    // Without --count and without --output no branch applies and the count stays at -1, which is
    // endless. Endless cannot be asked for by number, since --count takes nothing below 1.
    if (line.isSet(line.count)) {
        const QString countText = line.parser.value(line.count);
        options.count = countText.toInt(&ok);
        if (!ok || options.count < 1)
            return Failure(SimText::tr("bad picture count '%1'").arg(countText));
    } else if (options.mode == SimOptions::Mode::Output) {
        // A recording needs an end, so -1 is replaced: three image arguments give 3, a file named
        // twice counts twice, and no image gives 1 for the built-in picture. This relies on
        // readMode() having set the mode.
        options.count = options.imageFiles.isEmpty() ? 1 : int(options.imageFiles.size());
    }
    if (line.isSet(line.pace) && line.isSet(line.fullSpeed))
        return Failure(SimText::tr("give --pace or --full-speed, not both"));
    // A pseudo-terminal takes bytes at any speed: unless told otherwise it keeps the rate
    // the simulator says it serves at, as a real line would.
    options.pace = line.isSet(line.pace) || (options.mode == SimOptions::Mode::Pty && !line.isSet(line.fullSpeed));
    // Accepted in every mode, but only serveLine() acts on it; a recording ends after its last
    // picture.
    options.hold = line.isSet(line.hold);
    return {};
}

// The faults the device plays, each checked against its range.
Failure readFaults(const SimCommandLine &line, int baud, Faults &faults)
{
    // An option that is not given yields an empty Failure and leaves the field at its default from
    // Faults; numberOption() checks the others.
    const auto number = [&](const QCommandLineOption &option, int low, int high, int &value) {
        return line.isSet(option) ? numberOption(line.parser, option, low, high, value) : Failure();
    };
    constexpr int many = 1 << 24;
    // A Failure tests true when it holds an error. The first bad option ends the reading, so one
    // message is reported and the later fields keep their defaults.
    if (Failure failure = number(line.stray, 0, many, faults.strayBytes))
        return failure;
    faults.noCarriageReturn = line.isSet(line.noCr);
    // The upper bound is one less than the full header, because a header sent whole would not be
    // cut.
    if (Failure failure = number(line.shortHeader, 0, headerBytes - 1, faults.headerBytesSent))
        return failure;
    if (Failure failure = number(line.lineBytes, 1, 65535, faults.lineLength))
        return failure;
    // The value also sets the range of --cut-at: with a pictureHeight of 240 and 10 extra lines,
    // the cut may be from 0 to 249.
    if (Failure failure = number(line.extraLines, 0, 10000, faults.extraLines))
        return failure;
    // After --extra-lines: a picture may be cut in the lines they add.
    if (Failure failure = number(line.cutAt, 0, pictureHeight + faults.extraLines - 1, faults.cutAtLine))
        return failure;
    faults.noWait = line.isSet(line.noWait);
    // The rates are a set, not a range, so numberOption() does not fit. A rate equal to --baud is
    // refused because nothing would then differ. When the option is absent sentAt keeps its
    // default; servePicture() reads 0 as no such fault.
    if (line.isSet(line.sentAt)) {
        const QString text = line.parser.value(line.sentAt);
        bool ok = false;
        faults.sentAt = text.toInt(&ok);
        if (!ok || !isSupportedBitRate(faults.sentAt) || faults.sentAt == baud) {
            // Both texts go in with one arg() call, so a place marker inside the typed text is
            // left as it is.
            return Failure(SimText::tr("--sent-at needs a bit rate other than --baud: %1, not '%2'")
                               .arg(supportedBitRatesText(), text));
        }
    }
    return {};
}

} // namespace

// Reports through the result and neither prints nor exits. The options are usable only when
// failure is empty: they are filled in place, so after an error some may already be set.
ParsedSimOptions parseSimOptions(const QStringList &arguments)
{
    ParsedSimOptions result;
    SimOptions &options = result.options;
    SimCommandLine line;
    // Fails on an unknown option or a missing value, even when --help is also given. Past this
    // point --help wins over --version, and both skip the checks below, so --help works without a
    // mode.
    if (!line.parser.parse(arguments)) {
        result.failure = Failure(line.parser.errorText());
    } else if (line.isSet(line.help)) {
        options.help = true;
        result.helpText = line.parser.helpText();
    } else if (line.isSet(line.version)) {
        options.version = true;
    } else {
        // The order matters: readSending() needs the mode for the count and the pace, and
        // readFaults() needs the checked bit rate to compare with --sent-at. Each step runs only
        // if the one before left no failure.
        result.failure = readMode(line, options);
        if (!result.failure)
            result.failure = readSending(line, options);
        if (!result.failure)
            result.failure = readFaults(line, options.baud, options.faults);
    }
    return result;
}

} // namespace LumidexSim
