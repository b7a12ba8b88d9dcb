#include "capturesession.h"

#include "consolehost.h"
#include "memoryport.h"
#include "recordingport.h"
#include "app/stopsignals.h"

#include "picture/linerenderer.h"
#include "reception/receivedriver.h"
#include "reception/receiver.h"
#include "reception/reconnectwatch.h"
#include "reception/serialdevices.h"
#include "reception/seriallink.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryFile>

#include <cstdio>
#include <memory>

namespace {

// The context of this tool's own texts for translators.
struct CaptureText
{
    Q_DECLARE_TR_FUNCTIONS(Capture)
};

void report(const QString &text)
{
    std::fprintf(stderr, "lumidex-capture: %s\n", text.toUtf8().constData());
    std::fflush(stderr);
}

// The folder text the receiver appends automatic names to: absolute, ending with "/".
// Empty when the folder cannot take pictures; `reason` says why.
QString usableFolder(const QString &folder, QString &reason)
{
    const QString shown = folder.isEmpty() ? QCoreApplication::translate("Capture", "the current folder") : folder;
    const QString path = QDir::cleanPath(QDir(folder.isEmpty() ? QStringLiteral(".") : folder).absolutePath());
    const QFileInfo info(path);
    if (!info.exists()) {
        reason = QCoreApplication::translate("Capture", "%1: no such folder").arg(shown);
        return {};
    }
    if (!info.isDir()) {
        reason = QCoreApplication::translate("Capture", "%1: not a folder").arg(shown);
        return {};
    }
    // Permission bits do not tell what root may do, nor a read-only mount; trying does.
    QTemporaryFile probe(path + QStringLiteral("/.lumidex-capture-XXXXXX"));
    if (!probe.open()) {
        reason = QCoreApplication::translate("Capture", "%1: cannot write there (%2)").arg(shown, probe.errorString());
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

// The one USB serial adapter present, by its stable name where it has one; empty, after
// saying why, when there is none or there are several.
QString autoDevice()
{
    const QList<SerialDevice> present = makeSerialDeviceLister()->presentDevices();
    const QList<SerialDevice> adapters = usbAdapters(present);
    if (adapters.size() == 1) {
        const SerialDevice &adapter = adapters.constFirst();
        report(CaptureText::tr("using %1").arg(adapter.listLine()));
        return adapter.preferredPath();
    }
    QStringList lines;
    if (adapters.isEmpty()) {
        lines << CaptureText::tr("no USB serial adapter found");
        if (!present.isEmpty())
            lines << CaptureText::tr("serial devices present:");
    } else {
        lines << CaptureText::tr("%n USB serial adapters found:", nullptr, int(adapters.size()));
    }
    for (const SerialDevice &device : adapters.isEmpty() ? present : adapters)
        lines << QStringLiteral("  ") + device.listLine();
    lines << CaptureText::tr("pick one with --port PATH (lumidex-capture --list-ports lists them)");
    report(lines.join(QLatin1Char('\n')));
    return {};
}

int runPort(const CaptureOptions &options, Session &session, StopSignals &stops)
{
    const QString device = options.device == AutoPort ? autoDevice() : options.device;
    if (device.isEmpty())
        return ExitFailure;
    SerialLink link(session.receiver);
    qint16 portId = -1;
    if (link.OpenPort(device, options.bitRate, portId)) {
        QString reason = link.openFailureReason();
        // The reason names the device itself when it is the one the user gave.
        const QString prefix = device + QStringLiteral(": ");
        if (reason.startsWith(prefix))
            reason = reason.mid(prefix.size());
        report(QCoreApplication::translate("Capture", "cannot open %1: %2").arg(device, reason));
        return ExitFailure;
    }

    std::unique_ptr<RecordingPort> recording;
    if (!options.recordFile.isEmpty()) {
        recording = std::make_unique<RecordingPort>(link);
        const QString failure = recording->open(options.recordFile);
        if (!failure.isEmpty()) {
            link.ClosePort(portId);
            report(QCoreApplication::translate("Capture", "cannot write the recording %1").arg(failure));
            return ExitFailure;
        }
    }
    CommPort &port = recording ? static_cast<CommPort &>(*recording) : link;

    ReceiveDriver driver(session.receiver, port);
    ReconnectWatch reconnect(link);

    const auto end = [&](int status) {
        driver.setReceiving(false);
        reconnect.stop();
        QCoreApplication::exit(status);
    };
    QObject::connect(&link, &SerialLink::bytesArrived, &driver, &ReceiveDriver::wake);
    QObject::connect(&link, &SerialLink::portLost, &driver, [&] {
        session.host.progress().erase();
        if (!options.reconnect) {
            report(CaptureText::tr("port lost: %1").arg(device));
            end(ExitFailure);
            return;
        }
        // The picture under way is abandoned, as a stop abandons it.
        driver.setReceiving(false);
        link.ClosePort(portId);
        report(CaptureText::tr("port lost: %1; waiting for it to come back").arg(device));
        reconnect.start(device, options.bitRate);
    });
    QObject::connect(&reconnect, &ReconnectWatch::openFailed, &driver,
                     [&](const QString &reason) { report(CaptureText::tr("still waiting: %1").arg(reason)); });
    QObject::connect(&reconnect, &ReconnectWatch::reopened, &driver, [&](qint16 reopenedId) {
        portId = reopenedId;
        report(CaptureText::tr("%1 is back; receiving again").arg(device));
        session.host.progress().update(session.receiver, link.bytesRead());
        driver.setReceiving(true);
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
            report(QCoreApplication::translate("Capture", "the recording is incomplete: %1").arg(failure));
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
        report(QCoreApplication::translate("Capture", "cannot read %1").arg(failure));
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

    session.receiver.arm(); // the recording is read from its start, as an opened port would be
    driver.setReceiving(true);
    const int status = QCoreApplication::exec();
    driver.setReceiving(false);
    session.receiver.close();
    return finish(session, status);
}

int listPorts()
{
    const QList<SerialDevice> present = makeSerialDeviceLister()->presentDevices();
    for (const SerialDevice &device : present)
        std::fprintf(stdout, "%s\n", device.listLine().toUtf8().constData());
    std::fflush(stdout);
    if (present.isEmpty())
        report(CaptureText::tr("no serial devices found"));
    return ExitSuccess;
}

} // namespace

int runCapture(const CaptureOptions &options)
{
    if (options.source == CaptureOptions::Source::ListPorts)
        return listPorts();
    // From here on a stop waits in the pipe until the event loop runs and takes it up.
    StopSignals stops;
    if (!stops.install()) {
        report(QCoreApplication::translate("Capture", "cannot install the signal handlers"));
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
        report(QCoreApplication::translate("Capture", "not enough memory for the picture store"));
        return ExitFailure;
    }
    return options.source == CaptureOptions::Source::Port ? runPort(options, session, stops)
                                                              : runInput(options, session, stops);
}
