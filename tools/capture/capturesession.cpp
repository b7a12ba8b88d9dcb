#include "capturesession.h"

#include "consolehost.h"
#include "memoryport.h"
#include "recordingport.h"
#include "app/stopsignals.h"

#include "picture/linerenderer.h"
#include "reception/receivedriver.h"
#include "reception/receiver.h"
#include "reception/seriallink.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cstdio>
#include <memory>

namespace {

void report(const QString &text)
{
    std::fprintf(stderr, "lumidex-capture: %s\n", text.toUtf8().constData());
    std::fflush(stderr);
}

// The folder text the receiver appends automatic names to: absolute, ending with "/".
// Empty when the folder cannot take pictures; `reason` says why.
QString usableFolder(const QString &folder, QString &reason)
{
    const QString shown = folder.isEmpty() ? QStringLiteral("the current folder") : folder;
    const QString path = QDir::cleanPath(QDir(folder.isEmpty() ? QStringLiteral(".") : folder).absolutePath());
    const QFileInfo info(path);
    if (!info.exists()) {
        reason = QStringLiteral("%1: no such folder").arg(shown);
        return {};
    }
    if (!info.isDir()) {
        reason = QStringLiteral("%1: not a folder").arg(shown);
        return {};
    }
    // Permission bits do not tell what root may do, nor a read-only mount; trying does.
    QTemporaryFile probe(path + QStringLiteral("/.lumidex-capture-XXXXXX"));
    if (!probe.open()) {
        reason = QStringLiteral("%1: cannot write there (%2)").arg(shown, probe.errorString());
        return {};
    }
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

// Everything a run needs, built once the folder is known to be usable.
struct Session
{
    explicit Session(const QString &folderText)
        : host(folderText)
        , receiver(renderer, host)
    {
        host.setReceiver(&receiver);
    }

    [[nodiscard]] bool prepare()
    {
        if (!renderer.FrameStore.allocate())
            return false;
        renderer.BuildScaleTables();
        // Nothing shows a viewer here: the pictures go only to their files.
        renderer.setViewer(QImage());
        return true;
    }

    LineRenderer renderer;
    ConsoleHost host;
    Receiver receiver;
};

int finish(Session &session, int status)
{
    session.host.progress().erase();
    if (status == ExitSuccess && session.host.savesFailed() > 0)
        return ExitFailure;
    return status;
}

int runPort(const CaptureOptions &options, Session &session, StopSignals &stops)
{
    SerialLink link(session.receiver);
    qint16 portId = -1;
    if (link.OpenPort(options.device, options.bitRate, portId)) {
        QString reason = link.openFailureReason();
        // The reason names the device itself when it is the one the user gave.
        const QString prefix = options.device + QStringLiteral(": ");
        if (reason.startsWith(prefix))
            reason = reason.mid(prefix.size());
        report(QStringLiteral("cannot open %1: %2").arg(options.device, reason));
        return ExitFailure;
    }

    std::unique_ptr<RecordingPort> recording;
    if (!options.recordFile.isEmpty()) {
        recording = std::make_unique<RecordingPort>(link);
        const QString failure = recording->open(options.recordFile);
        if (!failure.isEmpty()) {
            link.ClosePort(portId);
            report(QStringLiteral("cannot write the recording %1").arg(failure));
            return ExitFailure;
        }
    }
    CommPort &port = recording ? static_cast<CommPort &>(*recording) : link;

    ReceiveDriver driver(session.receiver, port);

    const auto end = [&driver](int status) {
        driver.setReceiving(false);
        QCoreApplication::exit(status);
    };
    QObject::connect(&link, &SerialLink::bytesArrived, &driver, &ReceiveDriver::wake);
    QObject::connect(&link, &SerialLink::portLost, &driver, [&] {
        session.host.progress().erase();
        report(QStringLiteral("port lost: %1").arg(options.device));
        end(ExitFailure);
    });
    QObject::connect(&driver, &ReceiveDriver::progressed, &driver, [&] {
        session.host.progress().update(session.receiver, link.bytesRead());
        if (options.count > 0 && session.receiver.picturesCompleted >= options.count)
            end(ExitSuccess);
    });
    QObject::connect(&stops, &StopSignals::stopRequested, &driver, [&](int) { end(ExitSuccess); });

    session.host.progress().update(session.receiver, 0);
    driver.setReceiving(true);
    int status = QCoreApplication::exec();

    driver.setReceiving(false);
    link.ClosePort(portId);
    if (recording) {
        const QString failure = recording->finish();
        if (!failure.isEmpty()) {
            report(QStringLiteral("the recording is incomplete: %1").arg(failure));
            status = ExitFailure;
        }
    }
    return finish(session, status);
}

int runInput(const CaptureOptions &options, Session &session, StopSignals &stops)
{
    MemoryPort port;
    const QString failure = port.load(options.inputFile);
    if (!failure.isEmpty()) {
        report(QStringLiteral("cannot read %1").arg(failure));
        return ExitFailure;
    }

    ReceiveDriver driver(session.receiver, port);
    const auto end = [&driver](int status) {
        driver.setReceiving(false);
        QCoreApplication::exit(status);
    };
    // Every byte is waiting from the start, so a step finds nothing to do only once the
    // recording is used up.
    QObject::connect(&driver, &ReceiveDriver::starved, &driver, [&] { end(ExitSuccess); });
    QObject::connect(&driver, &ReceiveDriver::progressed, &driver,
                     [&] { session.host.progress().update(session.receiver, port.position()); });
    QObject::connect(&stops, &StopSignals::stopRequested, &driver, [&](int) { end(ExitSuccess); });

    session.receiver.ReceiveState = rsArm; // as a successful opening leaves it
    driver.setReceiving(true);
    int status = QCoreApplication::exec();
    driver.setReceiving(false);
    session.receiver.ReceiveState = rsClosed;
    if (!port.readFailure().isEmpty()) {
        session.host.progress().erase();
        report(QStringLiteral("cannot read %1").arg(port.readFailure()));
        status = ExitFailure;
    }
    return finish(session, status);
}

} // namespace

int runCapture(const CaptureOptions &options)
{
    // From here on a stop waits in the pipe until the event loop runs and takes it up.
    StopSignals stops;
    if (!stops.install()) {
        report(QStringLiteral("cannot install the signal handlers"));
        return ExitFailure;
    }
    QString reason;
    const QString folderText = usableFolder(options.folder, reason);
    if (folderText.isEmpty()) {
        report(reason);
        return ExitFailure;
    }
    Session session(folderText);
    if (!session.prepare()) {
        report(QStringLiteral("not enough memory for the picture store"));
        return ExitFailure;
    }
    return options.source == CaptureOptions::Source::Port ? runPort(options, session, stops)
                                                              : runInput(options, session, stops);
}
