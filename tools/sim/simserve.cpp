// SPDX-License-Identifier: MIT
#include "simserve.h"

#include "simlink.h"
#include "simtext.h"

#include <QCoreApplication>
#include <QImageReader>
#include <QList>

#include <cstdio>

#include <unistd.h>

namespace LumidexSim {

namespace {

// The program empties its queue when it opens the port, so the greeting that was waiting is
// lost: on a pseudo-terminal the emptying is seen and the greeting goes again at once; on a
// port a short time-out gets the next one to it soon after Start. A greeting the program has
// taken is never repeated, however late the reply: the program would read the second one as
// the header.
constexpr int replyTimeoutMs = 250;
constexpr int takenBoundMs = 5000;
// A device has its pictures ready: a short run makes them all before the line opens, a long
// or endless one makes each while the program still reads the one before.
constexpr int preparedAtMost = 256;

void logLine(const QString &text)
{
    std::fprintf(stderr, "lumidex-sim: %s\n", qPrintable(text));
}

QImage pictureFor(const QList<QImage> &images, int index)
{
    return images.isEmpty() ? builtinPicture(index + 1) : images.at(index % images.size());
}

enum class Served { Sent, Stopped, Failed };

// One picture on a live line: greeting until answered, then header and lines.
Served servePicture(SimLink &link, const Faults &faults, const QByteArray &picture, int number)
{
    link.discardInput();
    const QByteArray greeting = greetingBlock(faults, number);
    if (faults.noWait) {
        if (!link.send(greeting + picture))
            return stopRequested() ? Served::Stopped : Served::Failed;
        logLine(
            SimText::tr("picture %1 sent without waiting for the reply (%2 bytes)").arg(number).arg(picture.size()));
        return Served::Sent;
    }
    bool announced = false;
    bool sendGreeting = true;
    for (;;) {
        if (sendGreeting) {
            link.discardInput();
            if (!link.send(greeting))
                return stopRequested() ? Served::Stopped : Served::Failed;
        }
        if (!announced) {
            logLine(SimText::tr("picture %1: greeting sent, waiting for the reply").arg(number));
            announced = true;
        }
        const SimLink::Wait wait = link.waitForReply(replyTimeoutMs);
        if (wait == SimLink::Wait::Reply)
            break;
        if (wait == SimLink::Wait::Stopped)
            return Served::Stopped;
        // A greeting still unread means nobody reads the line yet; drop it so greetings do not
        // pile up. One that was read is answered in the program's own time, unless the program
        // threw it away by opening its port again.
        // A device that hears the reply at another rate than its own gets only noise, and
        // offers its greeting again.
        sendGreeting = link.untakenBytes() > 0 || link.sentMayBeLost() || faults.sentAt != 0;
        if (link.untakenBytes() > 0)
            link.discardUntaken();
    }
    // Greetings still unread would otherwise reach the program as header bytes.
    link.discardUntaken();
    if (!link.send(picture))
        return stopRequested() ? Served::Stopped : Served::Failed;
    logLine(SimText::tr("picture %1 sent (%2 bytes)").arg(number).arg(picture.size()));
    return Served::Sent;
}

int writeRecording(const SimOptions &options, const QList<QImage> &images, SimLink &link)
{
    if (const Failure failure = link.openOutput(options.outputFile)) {
        logLine(failure.text());
        return exitRuntime;
    }
    for (int i = 0; i < options.count; ++i) {
        if (!link.send(recordPicture(pictureFor(images, i), i + 1, options.faults))) {
            if (stopRequested())
                break;
            logLine(link.sendFailure().text());
            return exitRuntime;
        }
    }
    logLine(SimText::tr("%n picture(s) written", nullptr, options.count));
    return 0;
}

int serveLine(const SimOptions &options, const QList<QImage> &images, SimLink &link)
{
    const int count = options.count;
    const auto encode = [&](int index) {
        return encodePicture(pictureFor(images, index), pictureInfo(index + 1), options.faults);
    };
    QList<QByteArray> prepared;
    if (count > 0 && count <= preparedAtMost) {
        for (int i = 0; i < count; ++i)
            prepared.append(encode(i));
    }
    const auto encoded = [&](int index) { return index < prepared.size() ? prepared.at(index) : encode(index); };
    const Failure failure = options.mode == SimOptions::Mode::Pty ? link.openPty(options.baud)
                                                                  : link.openPort(options.device, options.baud);
    if (failure) {
        logLine(failure.text());
        return exitRuntime;
    }
    if (options.mode == SimOptions::Mode::Pty) {
        std::fprintf(stdout, "%s\n", qPrintable(link.slavePath()));
        std::fflush(stdout);
    }
    logLine(options.pace ? SimText::tr("serving at %1 bit/s").arg(options.baud)
                         : SimText::tr("serving at full speed, not at the line's %1 bit/s").arg(options.baud));

    QByteArray picture = encoded(0);
    for (int i = 0; count < 0 || i < count; ++i) {
        switch (servePicture(link, options.faults, picture, i + 1)) {
        case Served::Sent:
            // The next picture is made while the program still reads this one's tail.
            if (count < 0 || i + 1 < count)
                picture = encoded(i + 1);
            continue;
        case Served::Stopped:
            logLine(SimText::tr("stopped"));
            return 0;
        case Served::Failed:
            logLine(link.sendFailure().text());
            return exitRuntime;
        }
    }
    // The line may still hold the tail of the last picture; closing now would lose it.
    const int lineTimeMs = int(qint64(link.untakenBytes()) * 10000 / options.baud);
    if (!link.waitTaken(takenBoundMs + lineTimeMs) && !stopRequested())
        logLine(SimText::tr("the far end did not take the last %n byte(s)", nullptr, link.untakenBytes()));
    // A device that stays plugged in: the program sees a quiet line, not a vanished one.
    if (options.hold)
        waitForStop();
    return 0;
}

} // namespace

int serve(const SimOptions &options)
{
    QList<QImage> images;
    for (const QString &file : options.imageFiles) {
        QImageReader reader(file);
        reader.setAutoTransform(true);
        const QImage image = reader.read();
        if (image.isNull()) {
            logLine(SimText::tr("cannot read image %1: %2").arg(file, reader.errorString()));
            return exitRuntime;
        }
        images.append(fitPicture(image));
    }

    installStopHandlers();
    SimLink link;
    if (options.pace)
        link.setPace(options.baud / 10);
    link.setDeviceRate(options.faults.sentAt, options.baud);
    return options.mode == SimOptions::Mode::Output ? writeRecording(options, images, link)
                                                    : serveLine(options, images, link);
}

} // namespace LumidexSim
