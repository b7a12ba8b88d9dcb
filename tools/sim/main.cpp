// lumidex-sim: plays the capture device's side of the serial protocol, for trying the program without one.
#include "simdevice.h"
#include "simlink.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QImageReader>
#include <QList>

#include <csignal>
#include <cstdio>

#include <unistd.h>

using namespace LumidexSim;

namespace {

// The program empties its queue when it opens the port, so the greeting that was waiting is
// lost; a short time-out gets the next one to it soon after Start.
constexpr int replyTimeoutMs = 250;
constexpr int takenBoundMs = 5000;
constexpr int exitRuntime = 1;
constexpr int exitUsage = 2;

void logLine(const QString &text)
{
    std::fprintf(stderr, "lumidex-sim: %s\n", qPrintable(text));
}

int usageError(const QString &text)
{
    logLine(text);
    std::fputs("usage: lumidex-sim (--pty | --port DEVICE | --output FILE) [--baud RATE] [--count N] [--pace] "
               "[IMAGE ...]\n",
               stderr);
    return exitUsage;
}

QImage pictureFor(const QList<QImage> &images, int index)
{
    return images.isEmpty() ? builtinPicture(index + 1) : images.at(index % images.size());
}

// One picture on a live line: greeting until answered, then header and lines.
enum class Served { Sent, Stopped, Failed };

Served servePicture(SimLink &link, const QByteArray &picture, int number)
{
    link.discardInput();
    bool announced = false;
    for (;;) {
        if (!link.send(greetingBlock()))
            return stopRequested() ? Served::Stopped : Served::Failed;
        if (!announced) {
            logLine(QStringLiteral("picture %1: greeting sent, waiting for the reply").arg(number));
            announced = true;
        }
        const SimLink::Wait wait = link.waitForReply(replyTimeoutMs);
        if (wait == SimLink::Wait::Reply)
            break;
        if (wait == SimLink::Wait::Stopped)
            return Served::Stopped;
        // A greeting still unread means nobody reads the line yet; drop it so greetings do not pile up.
        if (link.untakenBytes() > 0)
            link.discardUntaken();
    }
    // Greetings still unread would otherwise reach the program as header bytes.
    link.discardUntaken();
    if (!link.send(picture))
        return stopRequested() ? Served::Stopped : Served::Failed;
    logLine(QStringLiteral("picture %1 sent (%2 bytes)").arg(number).arg(picture.size()));
    return Served::Sent;
}

} // namespace

int main(int argc, char *argv[])
{
    // A write past the file-size limit (ulimit -f) must come back short and be reported, not
    // end the program with SIGXFSZ.
    std::signal(SIGXFSZ, SIG_IGN);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lumidex-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Sends pictures the way the capture device does."));
    const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("Show this help."));
    const QCommandLineOption ptyOption(QStringLiteral("pty"),
                                       QStringLiteral("Serve on a new pseudo-terminal; its path is the first line of output."));
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Serve on a serial device."),
                                        QStringLiteral("DEVICE"));
    const QCommandLineOption outputOption(QStringLiteral("output"),
                                          QStringLiteral("Write the byte stream to FILE (- for standard output)."),
                                          QStringLiteral("FILE"));
    const QCommandLineOption baudOption(QStringLiteral("baud"),
                                        QStringLiteral("Bit rate: 115200, 57600 (default), 38400, 19200 or 9600."),
                                        QStringLiteral("RATE"), QStringLiteral("57600"));
    const QCommandLineOption countOption(QStringLiteral("count"),
                                         QStringLiteral("Number of pictures (default: each IMAGE once with --output, "
                                                        "endless otherwise)."),
                                         QStringLiteral("N"));
    const QCommandLineOption paceOption(QStringLiteral("pace"), QStringLiteral("Send at the real rate of the line."));
    const QCommandLineOption holdOption(QStringLiteral("hold"),
                                        QStringLiteral("After the last picture keep the line open until interrupted."));
    parser.addOptions({helpOption, ptyOption, portOption, outputOption, baudOption, countOption, paceOption, holdOption});
    parser.addPositionalArgument(QStringLiteral("IMAGE"),
                                 QStringLiteral("Pictures to send, in turn (default: a built-in test picture)."),
                                 QStringLiteral("[IMAGE ...]"));

    if (!parser.parse(QCoreApplication::arguments()))
        return usageError(parser.errorText());
    if (parser.isSet(helpOption)) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }

    const int modes = int(parser.isSet(ptyOption)) + int(parser.isSet(portOption)) + int(parser.isSet(outputOption));
    if (modes != 1)
        return usageError(QStringLiteral("give exactly one of --pty, --port or --output"));

    bool ok = false;
    const QString baudText = parser.value(baudOption);
    const int baud = baudText.toInt(&ok);
    if (!ok || !QList<int>{115200, 57600, 38400, 19200, 9600}.contains(baud))
        return usageError(QStringLiteral("unsupported bit rate '%1'").arg(baudText));

    const QStringList imageFiles = parser.positionalArguments();
    int count = -1; // endless
    if (parser.isSet(countOption)) {
        const QString countText = parser.value(countOption);
        count = countText.toInt(&ok);
        if (!ok || count < 1)
            return usageError(QStringLiteral("bad picture count '%1'").arg(countText));
    } else if (parser.isSet(outputOption)) {
        count = imageFiles.isEmpty() ? 1 : int(imageFiles.size());
    }

    QList<QImage> images;
    for (const QString &file : imageFiles) {
        QImageReader reader(file);
        reader.setAutoTransform(true);
        const QImage image = reader.read();
        if (image.isNull()) {
            logLine(QStringLiteral("cannot read image %1: %2").arg(file, reader.errorString()));
            return exitRuntime;
        }
        images.append(fitPicture(image));
    }

    installStopHandlers();
    SimLink link;
    if (parser.isSet(paceOption))
        link.setPace(baud / 10);

    if (parser.isSet(outputOption)) {
        if (!link.openOutput(parser.value(outputOption))) {
            logLine(link.errorString());
            return exitRuntime;
        }
        for (int i = 0; i < count; ++i) {
            if (!link.send(recordPicture(pictureFor(images, i), i + 1))) {
                if (stopRequested())
                    break;
                logLine(link.errorString());
                return exitRuntime;
            }
        }
        logLine(QStringLiteral("%1 picture(s) written").arg(count));
        return 0;
    }

    const auto encode = [&](int index) { return encodePicture(pictureFor(images, index), pictureInfo(index + 1)); };
    // A device has its pictures ready: a short run makes them all before the line opens, a long
    // or endless one makes each while the program still reads the one before.
    constexpr int preparedAtMost = 256;
    QList<QByteArray> prepared;
    if (count > 0 && count <= preparedAtMost) {
        for (int i = 0; i < count; ++i)
            prepared.append(encode(i));
    }
    const auto encoded = [&](int index) { return index < prepared.size() ? prepared.at(index) : encode(index); };
    const bool opened = parser.isSet(ptyOption) ? link.openPty(baud)
                                                : link.openPort(parser.value(portOption), baud);
    if (!opened) {
        logLine(link.errorString());
        return exitRuntime;
    }
    if (parser.isSet(ptyOption)) {
        std::fprintf(stdout, "%s\n", qPrintable(link.slavePath()));
        std::fflush(stdout);
    }
    logLine(QStringLiteral("serving at %1 bit/s%2").arg(baud).arg(parser.isSet(paceOption) ? ", paced" : ""));

    QByteArray picture = encoded(0);
    for (int i = 0; count < 0 || i < count; ++i) {
        const int number = i + 1;
        switch (servePicture(link, picture, number)) {
        case Served::Sent:
            // The next picture is made while the program still reads this one's tail.
            if (count < 0 || i + 1 < count)
                picture = encoded(i + 1);
            continue;
        case Served::Stopped:
            logLine(QStringLiteral("stopped"));
            return 0;
        case Served::Failed:
            logLine(link.errorString());
            return exitRuntime;
        }
    }
    // The line may still hold the tail of the last picture; closing now would lose it.
    const int lineTimeMs = int(qint64(link.untakenBytes()) * 10000 / baud);
    if (!link.waitTaken(takenBoundMs + lineTimeMs) && !stopRequested())
        logLine(QStringLiteral("the far end did not take the last %1 byte(s)").arg(link.untakenBytes()));
    // A device that stays plugged in: the program sees a quiet line, not a vanished one.
    if (parser.isSet(holdOption)) {
        while (!stopRequested())
            ::usleep(200 * 1000);
    }
    return 0;
}
