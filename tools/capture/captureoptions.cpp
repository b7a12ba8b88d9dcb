#include "captureoptions.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QList>

namespace {
const QList<qint32> BitRates = {115200, 57600, 38400, 19200, 9600};
}

QString captureUsage()
{
    return QCoreApplication::translate("lumidex-capture",
        "usage: lumidex-capture --port DEVICE [--baud RATE] [--dir FOLDER] [--format FORMAT] [--count N]\n"
        "                       [--record FILE]\n"
        "       lumidex-capture --input FILE [--dir FOLDER] [--format FORMAT]\n"
        "\n"
        "Receives pictures from the capture device and saves each one as a 24-bit BMP file\n"
        "(or a PNG file of the same pixels) under its automatic name. A save never replaces\n"
        "a file: a name that is taken gets the next free NAME_2, NAME_3, ...\n"
        "\n"
        "  --port DEVICE   serial device path, or COM1 to COM8\n"
        "  --baud RATE     115200, 57600 (default), 38400, 19200 or 9600\n"
        "  --dir FOLDER    where pictures are saved (default: the current folder)\n"
        "  --format FORMAT bmp (default) or png; the name gets .BMP or .PNG\n"
        "  --count N       end after N completed pictures (default: run until interrupted)\n"
        "  --record FILE   write every byte read from the port to FILE\n"
        "  --input FILE    replay a recording instead of reading a port (- for standard input)\n"
        "  -h, --help      show this text\n");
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
    parser.addOptions({help, port, baud, dir, count, record, input, format});

    if (!parser.parse(arguments)) {
        result.error = parser.errorText();
        return result;
    }
    if (parser.isSet(help)) {
        options.help = true;
        return result;
    }
    if (!parser.positionalArguments().isEmpty()) {
        result.error = QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().constFirst());
        return result;
    }
    // An option given twice keeps its last value; that is how most tools behave.
    const auto last = [&parser](const QCommandLineOption &option) { return parser.values(option).constLast(); };

    if (parser.isSet(port) == parser.isSet(input)) {
        result.error = QStringLiteral("give exactly one of --port or --input");
        return result;
    }
    if (parser.isSet(dir)) {
        options.folder = last(dir);
        if (options.folder.isEmpty()) {
            result.error = QStringLiteral("--dir needs a folder");
            return result;
        }
    }

    if (parser.isSet(format)) {
        const QString text = last(format);
        if (text.compare(QLatin1String("png"), Qt::CaseInsensitive) == 0) {
            options.format = PictureFormat::Png;
        } else if (text.compare(QLatin1String("bmp"), Qt::CaseInsensitive) != 0) {
            result.error = QCoreApplication::translate("lumidex-capture", "unsupported format '%1' (bmp or png)").arg(text);
            return result;
        }
    }

    if (parser.isSet(input)) {
        options.source = CaptureOptions::Source::Input;
        options.inputFile = last(input);
        if (options.inputFile.isEmpty()) {
            result.error = QStringLiteral("--input needs a file");
            return result;
        }
        for (const QCommandLineOption *portOnly : {&baud, &count, &record}) {
            if (parser.isSet(*portOnly)) {
                result.error = QStringLiteral("--%1 applies to --port only").arg(portOnly->names().constFirst());
                return result;
            }
        }
        return result;
    }

    options.source = CaptureOptions::Source::Port;
    options.device = last(port);
    if (options.device.isEmpty()) {
        result.error = QStringLiteral("--port needs a device");
        return result;
    }
    if (parser.isSet(baud)) {
        bool ok = false;
        const QString text = last(baud);
        options.bitRate = text.toInt(&ok);
        if (!ok || !BitRates.contains(options.bitRate)) {
            result.error = QStringLiteral("unsupported bit rate '%1' (115200, 57600, 38400, 19200 or 9600)").arg(text);
            return result;
        }
    }
    if (parser.isSet(count)) {
        bool ok = false;
        const QString text = last(count);
        options.count = text.toLongLong(&ok);
        if (!ok || options.count < 1) {
            result.error = QStringLiteral("--count needs a positive number, not '%1'").arg(text);
            return result;
        }
    }
    if (parser.isSet(record)) {
        options.recordFile = last(record);
        if (options.recordFile.isEmpty()) {
            result.error = QStringLiteral("--record needs a file");
            return result;
        }
    }
    return result;
}
