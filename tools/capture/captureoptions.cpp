// SPDX-License-Identifier: MIT
#include "captureoptions.h"

#include "capturetext.h"

#include "reception/bitrates.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QList>
#include <QUtf8StringView>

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
        for (const char c : bytes)
            text += quint8(c) < 0x80 ? QChar(c) : QChar(char16_t(0xDC00 + quint8(c)));
        arguments << text;
    }
    return arguments;
}

QByteArray argumentBytes(const QString &argument)
{
    QByteArray bytes;
    QString run;
    for (const QChar c : argument) {
        if (c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF) {
            bytes += run.toUtf8();
            run.clear();
            bytes += char(c.unicode() - 0xDC00);
        } else {
            run += c;
        }
    }
    return bytes + run.toUtf8();
}

QString captureUsage()
{
    return CaptureText::tr(
               "usage: lumidex-capture --port DEVICE [--baud RATE] [--dir FOLDER | --pictures] [--format FORMAT]\n"
               "                       [--count N] [--record FILE] [--reconnect] [--trace | --json]\n"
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
               "  --input FILE    replay a recording instead of reading a port (- for standard input)\n"
               "  --trace         print what the receiver saw and did, one event a line, and a summary\n"
               "  --json          print the run's events for scripts, one JSON object a line\n"
               "  --list-ports    list the serial devices present, one a line, and end\n"
               "  -h, --help      show this text\n"
               "  --version       show the version\n")
        .arg(supportedBitRatesText());
}

ParsedCaptureOptions parseCaptureOptions(const QStringList &arguments)
{
    ParsedCaptureOptions result;
    CaptureOptions &options = result.options;

    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QString());
    const QCommandLineOption port(QStringLiteral("port"), QString(), QStringLiteral("DEVICE"));
    const QCommandLineOption baud(QStringLiteral("baud"), QString(), QStringLiteral("RATE"));
    const QCommandLineOption dir(QStringLiteral("dir"), QString(), QStringLiteral("FOLDER"));
    const QCommandLineOption count(QStringLiteral("count"), QString(), QStringLiteral("N"));
    const QCommandLineOption record(QStringLiteral("record"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption input(QStringLiteral("input"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption format(QStringLiteral("format"), QString(), QStringLiteral("FORMAT"));
    const QCommandLineOption trace(QStringLiteral("trace"));
    const QCommandLineOption json(QStringLiteral("json"));
    const QCommandLineOption pictures(QStringLiteral("pictures"));
    const QCommandLineOption version(QStringLiteral("version"), QString());
    const QCommandLineOption reconnect(QStringLiteral("reconnect"), QString());
    const QCommandLineOption listPorts(QStringLiteral("list-ports"), QString());
    parser.addOptions(
        {help, version, port, baud, dir, count, record, input, reconnect, listPorts, trace, format, json, pictures});

    if (!parser.parse(arguments)) {
        result.error = parser.errorText();
        return result;
    }
    if (parser.isSet(help)) {
        options.help = true;
        return result;
    }
    if (parser.isSet(version)) {
        options.version = true;
        return result;
    }
    if (!parser.positionalArguments().isEmpty()) {
        result.error = CaptureText::tr("unexpected argument '%1'").arg(parser.positionalArguments().constFirst());
        return result;
    }
    // An option given twice keeps its last value; that is how most tools behave.
    const auto last = [&parser](const QCommandLineOption &option) { return parser.values(option).constLast(); };

    if (parser.isSet(listPorts)) {
        options.source = CaptureOptions::Source::ListPorts;
        for (const QCommandLineOption *other :
             {&port, &input, &baud, &dir, &count, &record, &reconnect, &pictures, &json}) {
            if (parser.isSet(*other)) {
                result.error = CaptureText::tr("--list-ports takes no other option");
                return result;
            }
        }
        return result;
    }
    if (parser.isSet(port) == parser.isSet(input)) {
        result.error = CaptureText::tr("give exactly one of --port or --input");
        return result;
    }
    options.trace = parser.isSet(trace);
    options.json = parser.isSet(json);
    if (options.trace && options.json) {
        result.error = CaptureText::tr("give only one of --trace or --json");
        return result;
    }
    options.pictures = parser.isSet(pictures);
    if (options.pictures && parser.isSet(dir)) {
        result.error = CaptureText::tr("give only one of --dir or --pictures");
        return result;
    }
    if (parser.isSet(dir)) {
        options.folder = last(dir);
        if (options.folder.isEmpty()) {
            result.error = CaptureText::tr("--dir needs a folder");
            return result;
        }
    }

    if (parser.isSet(format)) {
        const QString text = last(format);
        if (text.compare(QLatin1String("png"), Qt::CaseInsensitive) == 0) {
            options.format = PictureFormat::Png;
        } else if (text.compare(QLatin1String("bmp"), Qt::CaseInsensitive) != 0) {
            result.error = CaptureText::tr("unsupported format '%1' (bmp or png)").arg(text);
            return result;
        }
    }

    if (parser.isSet(input)) {
        options.source = CaptureOptions::Source::Input;
        options.inputFile = last(input);
        if (options.inputFile.isEmpty()) {
            result.error = CaptureText::tr("--input needs a file");
            return result;
        }
        for (const QCommandLineOption *portOnly : {&baud, &count, &record, &reconnect}) {
            if (parser.isSet(*portOnly)) {
                result.error = CaptureText::tr("--%1 applies to --port only").arg(portOnly->names().constFirst());
                return result;
            }
        }
        return result;
    }

    options.source = CaptureOptions::Source::Port;
    options.device = last(port);
    if (options.device.isEmpty()) {
        result.error = CaptureText::tr("--port needs a device");
        return result;
    }
    if (parser.isSet(baud)) {
        bool ok = false;
        const QString text = last(baud);
        options.bitRate = text.toInt(&ok);
        if (!ok || !isSupportedBitRate(options.bitRate)) {
            result.error = CaptureText::tr("unsupported bit rate '%1' (%2)").arg(text, supportedBitRatesText());
            return result;
        }
    }
    if (parser.isSet(count)) {
        bool ok = false;
        const QString text = last(count);
        options.count = text.toLongLong(&ok);
        if (!ok || options.count < 1) {
            result.error = CaptureText::tr("--count needs a positive number, not '%1'").arg(text);
            return result;
        }
    }
    options.reconnect = parser.isSet(reconnect);
    if (parser.isSet(record)) {
        options.recordFile = last(record);
        if (options.recordFile.isEmpty()) {
            result.error = CaptureText::tr("--record needs a file");
            return result;
        }
    }
    return result;
}
