// SPDX-License-Identifier: MIT
#include "captureoptions.h"

#include "capturetext.h"

#include "serialline/bitrates.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QList>
#include <QUtf8StringView>

// Turns the raw command line into a CaptureOptions plus a Failure that says what is wrong with it.
// decodeArguments() makes text of argv, and parseCaptureOptions() parses that text with a
// CaptureCommandLine, settles which kind of run is meant and passes the same options object
// through the read helpers. Each helper returns at its first problem, and a failed helper keeps
// the next from running. Values are checked for form only: no file, folder or device is looked up,
// and nothing is printed. Paths stay in the decoded form, from which argumentBytes() makes bytes
// for the file system.
QStringList decodeArguments(int argc, const char *const *argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        const QByteArray bytes(argv[i]);
        if (QUtf8StringView(bytes).isValidUtf8()) {
            arguments << QString::fromUtf8(bytes);
            continue;
        }
        // Byte by byte, so that argumentBytes() gives the very bytes back.
        QString text;
        // The casts to quint8 matter where char is signed: byte 0xE9 would otherwise compare as
        // -23, pass the test for ASCII and miss its mapping to U+DCE9.
        for (const char c : bytes)
            text += quint8(c) < 0x80 ? QChar(c) : QChar(char16_t(0xDC00 + quint8(c)));
        arguments << text;
    }
    return arguments;
}

// Collects ordinary characters in a run that is encoded as a whole, and turns each unit from
// U+DC80 to U+DCFF into one byte. For "a", U+DCE9, "b" the result is the bytes 61 E9 62.
QByteArray argumentBytes(const QString &argument)
{
    QByteArray bytes;
    QString run;
    for (const QChar c : argument) {
        if (c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF) {
            // The text gathered so far goes out before the single byte, or the bytes would change
            // their order. Encoding whole runs also keeps surrogate pairs within a run together,
            // which toUtf8() needs.
            bytes += run.toUtf8();
            run.clear();
            bytes += char(c.unicode() - 0xDC00);
        } else {
            run += c;
        }
    }
    return bytes + run.toUtf8();
}

// The text is looked up at each call, so a translator must be installed beforehand to have an
// effect. The limits 10 and 60000 are written out here and again in readPort(); change both
// together.
QString captureUsage()
{
    return CaptureText::tr(
               "usage: lumidex-capture --port DEVICE [--baud RATE] [--dir FOLDER | --pictures] [--format FORMAT]\n"
               "                       [--count N] [--record FILE] [--reconnect [--reconnect-interval MS]]\n"
               "                       [--trace | --json]\n"
               "       lumidex-capture --input FILE [--dir FOLDER | --pictures] [--format FORMAT] [--trace | --json]\n"
               "       lumidex-capture --list-ports\n"
               "\n"
               "Receives pictures from the capture device and saves each one as a 24-bit BMP file\n"
               "(or a PNG file of the same pixels) under its automatic name. A save never replaces\n"
               "a file: a name that is taken gets the next free NAME_2, NAME_3, ...\n"
               "\n"
               "  --port DEVICE   serial device path, COM1 to COM8, or auto for the one USB serial adapter\n"
               "  --baud RATE     %1 (default: 57600)\n"
               "  --dir FOLDER    where pictures are saved (default: the current folder)\n"
               "  --pictures      save into your pictures folder, made when it is missing\n"
               "  --format FORMAT bmp (default) or png; the name gets .BMP or .PNG\n"
               "  --count N       end after N completed pictures (default: run until interrupted)\n"
               "  --record FILE   write every byte read from the port to FILE\n"
               "  --reconnect     when the device is unplugged, wait for it to come back and go on\n"
               "  --reconnect-interval MS\n"
               "                  look for the unplugged device every MS milliseconds, 10 to 60000\n"
               "                  (default: 1000)\n"
               "  --input FILE    replay a recording instead of reading a port (- for standard input)\n"
               "  --trace         print what the receiver saw and did, one event a line, and a summary\n"
               "  --json          print the run's events for scripts, one JSON object a line\n"
               "  --list-ports    list the serial devices present, one a line, and end\n"
               "  -h, --help      show this text\n"
               "  --version       show the version\n")
        .arg(supportedBitRatesText());
}

namespace {

// The options lumidex-capture knows, declared once for the parser and for the checks.
struct CaptureCommandLine
{
    QCommandLineParser parser;
    // The descriptions stay empty because captureUsage() holds the help text. An option with a
    // value name, such as DEVICE, takes a value; one without is a plain switch.
    const QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}, QString()};
    const QCommandLineOption port{QStringLiteral("port"), QString(), QStringLiteral("DEVICE")};
    const QCommandLineOption baud{QStringLiteral("baud"), QString(), QStringLiteral("RATE")};
    const QCommandLineOption dir{QStringLiteral("dir"), QString(), QStringLiteral("FOLDER")};
    const QCommandLineOption count{QStringLiteral("count"), QString(), QStringLiteral("N")};
    const QCommandLineOption record{QStringLiteral("record"), QString(), QStringLiteral("FILE")};
    const QCommandLineOption input{QStringLiteral("input"), QString(), QStringLiteral("FILE")};
    const QCommandLineOption format{QStringLiteral("format"), QString(), QStringLiteral("FORMAT")};
    const QCommandLineOption trace{QStringLiteral("trace")};
    const QCommandLineOption json{QStringLiteral("json")};
    const QCommandLineOption pictures{QStringLiteral("pictures")};
    const QCommandLineOption version{QStringLiteral("version"), QString()};
    const QCommandLineOption reconnect{QStringLiteral("reconnect"), QString()};
    const QCommandLineOption reconnectInterval{QStringLiteral("reconnect-interval"), QString(), QStringLiteral("MS")};
    const QCommandLineOption listPorts{QStringLiteral("list-ports"), QString()};

    CaptureCommandLine()
    {
        // Makes "-port" mean "--port"; by default the parser would read it as the short options p,
        // o, r and t.
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        // An option missing from this list is unknown to the parser, which then refuses it on the
        // command line. A new option may also belong in the lists of checkListPorts() and
        // readInput().
        parser.addOptions({help, version, port, baud, dir, count, record, input, reconnect, reconnectInterval,
                           listPorts, trace, format, json, pictures});
    }

    // Ask this before last(): an option that was not given has no values, and constLast() must not
    // be called on an empty list.
    [[nodiscard]] bool isSet(const QCommandLineOption &option) const { return parser.isSet(option); }
    // An option given twice keeps its last value; that is how most tools behave.
    [[nodiscard]] QString last(const QCommandLineOption &option) const { return parser.values(option).constLast(); }
};

// --list-ports stands alone.
Failure checkListPorts(const CaptureCommandLine &line)
{
    for (const QCommandLineOption *other : {&line.port, &line.input, &line.baud, &line.dir, &line.count, &line.record,
                                            &line.reconnect, &line.reconnectInterval, &line.pictures, &line.json}) {
        if (line.isSet(*other))
            return Failure(CaptureText::tr("--list-ports takes no other option"));
    }
    return {};
}

// What the run prints and where its pictures go, in what format.
Failure readOutput(const CaptureCommandLine &line, CaptureOptions &options)
{
    options.trace = line.isSet(line.trace);
    options.json = line.isSet(line.json);
    if (options.trace && options.json)
        return Failure(CaptureText::tr("give only one of --trace or --json"));
    options.pictures = line.isSet(line.pictures);
    if (options.pictures && line.isSet(line.dir))
        return Failure(CaptureText::tr("give only one of --dir or --pictures"));
    // An empty folder in the options stands for the current one, so "--dir ''", perhaps from an
    // unset shell variable, is refused instead of quietly saving there.
    if (line.isSet(line.dir)) {
        // Kept exactly as decoded, since runCapture() passes it to argumentBytes(); cleaning or
        // converting it here could lose the original bytes.
        options.folder = line.last(line.dir);
        if (options.folder.isEmpty())
            return Failure(CaptureText::tr("--dir needs a folder"));
    }
    // Case does not count, so "PNG" works too. "bmp" needs no assignment, because it is the
    // default already in the options.
    if (line.isSet(line.format)) {
        const QString text = line.last(line.format);
        if (text.compare(QLatin1String("png"), Qt::CaseInsensitive) == 0)
            options.format = PictureFormat::Png;
        else if (text.compare(QLatin1String("bmp"), Qt::CaseInsensitive) != 0)
            return Failure(CaptureText::tr("unsupported format '%1' (bmp or png)").arg(text));
    }
    return {};
}

// A recording to replay, which takes none of the port's options.
Failure readInput(const CaptureCommandLine &line, CaptureOptions &options)
{
    options.source = CaptureOptions::Source::Input;
    options.inputFile = line.last(line.input);
    if (options.inputFile.isEmpty())
        return Failure(CaptureText::tr("--input needs a file"));
    // The first option in this order is the one named: with both --count and --baud given, the
    // message is about --baud. As --baud is refused, a replay keeps the default bit rate.
    for (const QCommandLineOption *portOnly :
         {&line.baud, &line.count, &line.record, &line.reconnect, &line.reconnectInterval}) {
        if (line.isSet(*portOnly))
            return Failure(CaptureText::tr("--%1 applies to --port only").arg(portOnly->names().constFirst()));
    }
    return {};
}

// --baud and --count, which name numbers.
Failure readPortNumbers(const CaptureCommandLine &line, CaptureOptions &options)
{
    if (line.isSet(line.baud)) {
        bool ok = false;
        const QString text = line.last(line.baud);
        options.bitRate = text.toInt(&ok);
        // Text such as "fast" or a number too large for an int clears ok. Both values go into one
        // arg() call, so a "%2" typed by the user is shown as it is and not replaced.
        if (!ok || !isSupportedBitRate(options.bitRate))
            return Failure(CaptureText::tr("unsupported bit rate '%1' (%2)").arg(text, supportedBitRatesText()));
    }
    if (line.isSet(line.count)) {
        bool ok = false;
        const QString text = line.last(line.count);
        options.count = text.toLongLong(&ok);
        // Zero is refused because in the options it means a run without a limit. A number beyond
        // 64 bits fails through ok.
        if (!ok || options.count < 1)
            return Failure(CaptureText::tr("--count needs a positive number, not '%1'").arg(text));
    }
    return {};
}

// A serial device to read, with its rate, its end and its recording.
Failure readPort(const CaptureCommandLine &line, CaptureOptions &options)
{
    options.source = CaptureOptions::Source::Port;
    options.device = line.last(line.port);
    if (options.device.isEmpty())
        return Failure(CaptureText::tr("--port needs a device"));
    if (Failure failure = readPortNumbers(line, options))
        return failure;
    options.reconnect = line.isSet(line.reconnect);
    if (line.isSet(line.reconnectInterval)) {
        // Without --reconnect the interval would have no effect, so it is refused rather than
        // ignored.
        if (!options.reconnect)
            return Failure(CaptureText::tr("--reconnect-interval applies to --reconnect only"));
        bool ok = false;
        const QString text = line.last(line.reconnectInterval);
        // Parsed into a local, so the default interval is replaced only by a value in range: 10
        // and 60000 pass, while 9, 60001 and "1000ms" do not.
        const int interval = text.toInt(&ok);
        if (!ok || interval < 10 || interval > 60000)
            return Failure(
                CaptureText::tr("--reconnect-interval needs milliseconds from 10 to 60000, not '%1'").arg(text));
        options.reconnectInterval = std::chrono::milliseconds(interval);
    }
    if (line.isSet(line.record)) {
        options.recordFile = line.last(line.record);
        // An empty name in the options means no recording, so letting one through would silently
        // record nothing.
        if (options.recordFile.isEmpty())
            return Failure(CaptureText::tr("--record needs a file"));
    }
    return {};
}

} // namespace

// The order of the branches decides which answer wins. Options that were not given keep the
// defaults of CaptureOptions. After a failure the options may be partly filled, so check failure
// before using them.
ParsedCaptureOptions parseCaptureOptions(const QStringList &arguments)
{
    ParsedCaptureOptions result;
    CaptureOptions &options = result.options;
    CaptureCommandLine line;
    // parse() only returns false on an error, where process() would print a message and end the
    // program; the caller decides what to do with the result.
    if (!line.parser.parse(arguments)) {
        result.failure = Failure(line.parser.errorText());
    } else if (line.isSet(line.help)) {
        // Help and version come before the checks below, so "--help extra" still shows the help.
        // An unknown option beside --help has already failed in parse().
        options.help = true;
    } else if (line.isSet(line.version)) {
        options.version = true;
    } else if (!line.parser.positionalArguments().isEmpty()) {
        result.failure =
            Failure(CaptureText::tr("unexpected argument '%1'").arg(line.parser.positionalArguments().constFirst()));
    } else if (line.isSet(line.listPorts)) {
        // Has to come before the test for --port or --input, which would refuse a command line
        // with neither.
        options.source = CaptureOptions::Source::ListPorts;
        result.failure = checkListPorts(line);
    } else if (line.isSet(line.port) == line.isSet(line.input)) {
        // The two are equal when both are given or neither is, and both cases are wrong.
        result.failure = Failure(CaptureText::tr("give exactly one of --port or --input"));
    } else {
        result.failure = readOutput(line, options);
        // Exactly one source is set at this point, so not having --input means --port was given,
        // as last() in readPort() requires.
        if (!result.failure)
            result.failure = line.isSet(line.input) ? readInput(line, options) : readPort(line, options);
    }
    return result;
}
