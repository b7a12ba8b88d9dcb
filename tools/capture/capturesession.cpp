// SPDX-License-Identifier: MIT
#include "capturesession.h"

#include "capturetext.h"
#include "consolehost.h"
#include "jsonevents.h"
#include "memoryport.h"
#include "recordingport.h"
#include "streamtrace.h"

#include "picture/savelocation.h"
#include "reception/receptionsession.h"
#include "reception/serialdevices.h"
#include "settings/settings.h"
#include "system/failure.h"
#include "system/stopsignals.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QStringList>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// What the run said last on standard error: the reason a failed run's end gives.
QString &lastReport()
{
    static QString text;
    return text;
}

void report(const QString &text)
{
    lastReport() = text;
    std::fprintf(stderr, "lumidex-capture: %s\n", text.toUtf8().constData());
    std::fflush(stderr);
}

// The save folder as the receiver names it, and as the user does.
struct SaveFolder
{
    // What automatic names are appended to: absolute, ending with "/".
    QString text;
    // A folder whose name is not UTF-8, named through its descriptor.
    HeldFolder held;

    // The bytes to print for a file saved in the folder.
    [[nodiscard]] QByteArray shown(const QString &path) const
    {
        if (const std::optional<QByteArray> inHeld = held.shownBytes(path))
            return *inHeld;
        return QFile::encodeName(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    }
};

Failure probeFolder(const QString &path, const QString &shown)
{
    // Permission bits do not tell what root may do, nor a read-only mount; trying does.
    QTemporaryFile probe(path + QStringLiteral("/.lumidex-capture-XXXXXX"));
    if (!probe.open())
        return Failure(CaptureText::tr("%1: cannot write there (%2)").arg(shown, probe.errorString()));
    return {};
}

// Why a folder that could not be looked up or opened cannot take pictures.
Failure folderFailure(const QString &shown, int error)
{
    if (error == ENOENT)
        return Failure(CaptureText::tr("%1: no such folder").arg(shown));
    if (error == ENOTDIR)
        return Failure(CaptureText::tr("%1: not a folder").arg(shown));
    return Failure(QStringLiteral("%1: %2").arg(shown, QString::fromLocal8Bit(std::strerror(error))));
}

// Opens a folder named by bytes that are not UTF-8 into `folder`.
Failure openRawFolder(const QByteArray &raw, SaveFolder &folder)
{
    const QString shown = QFile::decodeName(raw);
    QByteArray absolute = raw;
    if (!absolute.startsWith('/')) {
        char cwd[4096];
        if (::getcwd(cwd, sizeof cwd))
            absolute = QByteArray(cwd) + '/' + raw;
    }
    if (const int error = folder.held.open(raw, folderWithSeparator(absolute)))
        return folderFailure(shown, error);
    folder.text = folder.held.text();
    return probeFolder(folder.text, shown);
}

// The folder text the receiver appends automatic names to: absolute, ending with "/"; fails
// when the folder cannot take pictures.
Outcome<QString> usableFolder(const QString &folder)
{
    const QString shown = folder.isEmpty() ? CaptureText::tr("the current folder") : folder;
    const QString path = QDir::cleanPath(QDir(folder.isEmpty() ? QStringLiteral(".") : folder).absolutePath());
    // The lookup's own error: a folder behind one the user may not enter is not missing.
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return folderFailure(shown, errno);
    if (!S_ISDIR(info.st_mode))
        return folderFailure(shown, ENOTDIR);
    if (Failure failure = probeFolder(path, shown))
        return failure;
    return folderWithSeparator(path);
}

// Everything a run needs, built once the folder is known to be usable.
struct Session
{
    Session(const QString &folderText, const SaveFolder &folder, bool tracing, bool json)
        : reception(renderer)
        , host(folderText, &reception)
        , trace([&folder](const QString &path) { return folder.shown(path); })
    {
        host.setShownPath([&folder](const QString &path) { return folder.shown(path); });
        host.setJson(json);
        QObject::connect(&reception, &ReceptionSession::noPicture, &reception, [this](const NoPictureFinding &finding) {
            host.progress().erase();
            report(finding.text());
            QJsonObject event{{QStringLiteral("bytes"), finding.bytes}, {QStringLiteral("bit_rate"), finding.bitRate}};
            if (finding.deviceRate)
                event.insert(QStringLiteral("device_rate"), *finding.deviceRate);
            host.event(JsonEvents::NoPicture, event);
        });
        if (tracing) {
            // A trace tells each save in its step; otherwise files are written while the next
            // pictures arrive.
            host.setTellSavesAtOnce(true);
            host.setEcho(false);
            host.progress().disable();
            reception.setTrace(&trace);
            host.followSaves([this](qint64 end, const SaveResult &result) { trace.saveSettled(end, result); });
        }
    }

    [[nodiscard]] bool prepare()
    {
        if (!renderer.FrameStore.allocate())
            return false;
        // Nothing shows a viewer here: the pictures go only to their files.
        renderer.setViewer(QImage());
        return true;
    }

    void showProgress()
    {
        reception.sampleRate();
        // Asked at every pass of the receiver: where nothing shows it, the position is not made.
        if (host.progress().enabled())
            host.progress().update(reception.position(), reception.progress());
    }

    LineRenderer renderer;
    ReceptionSession reception;
    ConsoleHost host;
    StreamTrace trace;
};

void reportOutputClosed(const QString &reason)
{
    report(CaptureText::tr("standard output is closed (%1); the run ends once the pictures received are saved")
               .arg(reason));
}

// A closed standard output ends the run as a stop signal does: the pictures completed are
// still written; the run fails, since their events went nowhere.
void endWhenOutputCloses(Session &session, std::function<void()> end)
{
    session.host.whenOutputCloses([&session, end = std::move(end)](const QString &reason) {
        session.host.progress().erase();
        reportOutputClosed(reason);
        end();
    });
}

int finish(Session &session, const CaptureOptions &options, int status)
{
    session.host.settleSaves();
    session.host.progress().erase();
    if (options.trace)
        session.trace.finish(session.reception);
    if (status == ExitSuccess && session.host.savesFailed() > 0)
        return ExitFailure;
    return status;
}

// The one USB serial adapter present, by its stable name where it has one; fails, with the
// devices present, when there is none or there are several.
Outcome<QString> autoDevice()
{
    const std::unique_ptr<SerialDeviceLister> lister = makeSerialDeviceLister();
    const QList<SerialDevice> present = lister->presentDevices();
    const QList<SerialDevice> adapters = usbAdapters(present);
    if (adapters.size() == 1) {
        const SerialDevice &adapter = adapters.constFirst();
        report(CaptureText::tr("using %1").arg(adapter.listLine()));
        return adapter.preferredPath();
    }
    QStringList lines;
    if (adapters.isEmpty()) {
        lines << CaptureText::tr("no USB serial adapter found");
        // One that is plugged in without a port is held by something, or has no driver.
        const QList<PortlessAdapter> portless = lister->portlessAdapters();
        for (const PortlessAdapter &adapter : portless)
            lines << adapter.reason();
        if (portless.isEmpty())
            lines << nothingPluggedInAdvice();
        if (!present.isEmpty())
            lines << CaptureText::tr("serial devices present:");
    } else {
        lines << CaptureText::tr("%n USB serial adapters found:", nullptr, int(adapters.size()));
    }
    for (const SerialDevice &device : adapters.isEmpty() ? present : adapters)
        lines << QStringLiteral("  ") + device.listLine();
    lines << CaptureText::tr("pick one with --port PATH (lumidex-capture --list-ports lists them)");
    return Failure(lines.join(QLatin1Char('\n')));
}

// The device --port names: the one USB serial adapter for auto, a relative path made absolute.
Outcome<QString> portDevice(const CaptureOptions &options)
{
    Outcome<QString> device = options.device == AutoPort ? autoDevice() : options.device;
    if (device.failure())
        return device;
    // A path relative to the current folder names that file, not one under /dev.
    QString &path = *device;
    if (!QFileInfo(path).isAbsolute() && (path.contains(QLatin1Char('/')) || QFileInfo::exists(path)))
        path = QFileInfo(path).absoluteFilePath();
    return device;
}

// Opens the device.
Failure openPort(ReceptionSession &reception, const CaptureOptions &options, const QString &device)
{
    const Failure failure = reception.open(device, options.bitRate);
    if (!failure)
        return {};
    QString reason = failure.text();
    // The reason names the device itself when it is the one the user gave.
    for (const QString &name : {options.device, device}) {
        const QString prefix = name + QStringLiteral(": ");
        if (reason.startsWith(prefix))
            reason = reason.mid(prefix.size());
    }
    return Failure(CaptureText::tr("cannot open %1: %2").arg(options.device, reason));
}

// The recording of every byte read from the link; fails when the file cannot be written.
Outcome<std::unique_ptr<RecordingPort>> openRecording(Session &session, const QString &file)
{
    // Said when it happens, once; pictures go on being received and saved.
    auto recording = std::make_unique<RecordingPort>(session.reception.link(), [&session](const QString &reason) {
        session.host.progress().erase();
        report(CaptureText::tr("the recording stops here: %1").arg(reason));
    });
    if (Failure failure = recording->open(file))
        return failure;
    return recording;
}

// What a run on an open port does when the port goes, comes back, or the run is to end. What
// it connects ends with it.
class PortWatch
{
public:
    PortWatch(const CaptureOptions &options, Session &session, const QString &device, StopSignals &stops)
        : m_options(options)
        , m_session(session)
        , m_device(device)
        , m_reception(session.reception)
    {
        m_reception.setReconnectInterval(options.reconnectInterval);
        QObject::connect(&m_reception, &ReceptionSession::lost, &m_run, [this] { lost(); });
        QObject::connect(&m_reception, &ReceptionSession::stillWaiting, &m_run,
                         [](const QString &reason) { report(CaptureText::tr("still waiting: %1").arg(reason)); });
        QObject::connect(&m_reception, &ReceptionSession::back, &m_run, [this] { reopened(); });
        QObject::connect(&m_reception, &ReceptionSession::progressed, &m_run, [this] { progressed(); });
        QObject::connect(&stops, &StopSignals::stopRequested, &m_run, [this](int) { end(ExitSuccess); });
        endWhenOutputCloses(m_session, [this] { end(ExitFailure); });
    }
    ~PortWatch() { m_session.host.whenOutputCloses({}); }
    PortWatch(const PortWatch &) = delete;
    PortWatch &operator=(const PortWatch &) = delete;

private:
    void end(int status)
    {
        m_reception.stop();
        QCoreApplication::exit(status);
    }

    void lost()
    {
        m_session.host.settleSaves();
        m_session.host.progress().erase();
        QJsonObject event{{QStringLiteral("port"), m_device}, {QStringLiteral("waiting"), m_options.reconnect}};
        // The picture under way, which is dropped.
        const StreamPosition cut = m_reception.position();
        if (cut.insidePicture())
            event.insert(QStringLiteral("picture"), cut.picture());
        m_session.host.event(JsonEvents::Lost, event);
        if (!m_options.reconnect) {
            report(cut.insidePicture() ? CaptureText::tr("port lost: %1; picture %2 was unfinished and is not saved")
                                             .arg(m_device)
                                             .arg(cut.picture())
                                       : CaptureText::tr("port lost: %1").arg(m_device));
            end(ExitFailure);
            return;
        }
        // The picture under way is abandoned, as a stop abandons it.
        m_reception.waitForReturn();
        report(cut.insidePicture()
                   ? CaptureText::tr("port lost: %1; picture %2 was unfinished and is not saved; waiting for it to "
                                     "come back")
                         .arg(m_device)
                         .arg(cut.picture())
                   : CaptureText::tr("port lost: %1; waiting for it to come back").arg(m_device));
    }

    void reopened()
    {
        m_session.host.event(JsonEvents::Back, {{QStringLiteral("port"), m_device}});
        report(CaptureText::tr("%1 is back; receiving again").arg(m_device));
        m_session.showProgress();
    }

    void progressed()
    {
        m_session.showProgress();
        if (m_options.count > 0 && m_reception.position().picturesCompleted >= m_options.count)
            end(ExitSuccess);
    }

    const CaptureOptions &m_options;
    Session &m_session;
    const QString &m_device;
    ReceptionSession &m_reception;
    QObject m_run;
};

int runPort(const CaptureOptions &options, Session &session, StopSignals &stops)
{
    const Outcome<QString> named = portDevice(options);
    if (const Failure &failure = named.failure()) {
        report(failure.text());
        return ExitFailure;
    }
    const QString &device = *named;
    ReceptionSession &reception = session.reception;
    if (const Failure failure = openPort(reception, options, device)) {
        report(failure.text());
        return ExitFailure;
    }
    if (options.trace)
        session.trace.startClock();
    session.host.event(JsonEvents::Opened,
                       {{QStringLiteral("port"), device}, {QStringLiteral("baud"), options.bitRate}});

    std::unique_ptr<RecordingPort> recording;
    if (!options.recordFile.isEmpty()) {
        Outcome<std::unique_ptr<RecordingPort>> opened = openRecording(session, options.recordFile);
        if (const Failure &failure = opened.failure()) {
            reception.stop();
            report(CaptureText::tr("cannot write the recording %1").arg(failure.text()));
            return ExitFailure;
        }
        recording = std::move(*opened);
        reception.readThrough(*recording);
    }

    const PortWatch watch(options, session, device, stops);
    session.showProgress();
    reception.start();
    int status = QCoreApplication::exec();

    // A save under way when the run was told to end is still written and told.
    session.host.settleSaves();
    // Its reason was said when it stopped.
    if (recording && recording->finish()) {
        report(CaptureText::tr("the recording is incomplete"));
        status = ExitFailure;
    }
    return finish(session, options, status);
}

int runInput(const CaptureOptions &options, Session &session, StopSignals &stops)
{
    MemoryPort port;
    if (const Failure failure = port.load(options.inputFile)) {
        report(CaptureText::tr("cannot read %1").arg(failure.text()));
        return ExitFailure;
    }
    session.host.event(JsonEvents::Opened, {{QStringLiteral("input"), options.inputFile}});

    ReceptionSession &reception = session.reception;
    // What this run connects ends with it.
    QObject run;
    const auto end = [&reception](int status) {
        reception.stop();
        QCoreApplication::exit(status);
    };
    // Every byte is waiting from the start, so a step finds nothing to do only once the
    // recording is used up.
    bool usedUp = false;
    QObject::connect(&reception, &ReceptionSession::starved, &run, [&] {
        usedUp = true;
        end(ExitSuccess);
    });
    QObject::connect(&reception, &ReceptionSession::progressed, &run, [&] { session.showProgress(); });
    QObject::connect(&stops, &StopSignals::stopRequested, &run, [&](int) { end(ExitSuccess); });
    endWhenOutputCloses(session, [&end] { end(ExitFailure); });

    reception.play(port, options.bitRate);
    int status = QCoreApplication::exec();
    // A save under way when the run was told to end is still written and told.
    session.host.settleSaves();
    // What a cut recording holds of its last picture, for whoever sends it in.
    const StreamPosition cut = reception.position();
    session.host.progress().erase();
    // A run stopped early (a stop signal, a closed output) left the rest of the recording unread.
    switch (usedUp ? cut.phase : rsClosed) {
    case rsLineEnd:
        report(CaptureText::tr("the recording ends in picture %1, in its greeting").arg(cut.picture()));
        break;
    case rsHeader:
        report(CaptureText::tr("the recording ends in picture %1, in its header (%2 of 12 bytes)")
                   .arg(cut.picture())
                   .arg(cut.headerBytes));
        break;
    case rsData:
        report(CaptureText::tr("the recording ends in picture %1, at line %2 of %3")
                   .arg(cut.picture())
                   .arg(cut.line)
                   .arg(cut.announcedLines));
        break;
    default:
        break; // between pictures
    }
    if (const Failure &failure = port.readFailure()) {
        report(CaptureText::tr("cannot read %1").arg(failure.text()));
        status = ExitFailure;
    }
    const int result = finish(session, options, status);
    session.host.whenOutputCloses({});
    return result;
}

// The last event: always the counts, and on a failure why.
void tellEnded(ConsoleHost &host, int status, qint64 pictures, qint64 saved)
{
    const qint64 notSaved = host.savesFailed();
    QJsonObject fields{{QStringLiteral("status"), status},
                       {QStringLiteral("pictures"), pictures},
                       {QStringLiteral("saved"), saved},
                       {QStringLiteral("not_saved"), notSaved}};
    if (status != ExitSuccess) {
        const QString reason =
            notSaved > 0 ? CaptureText::tr("%n picture(s) not saved", "", int(notSaved)) : lastReport();
        if (!reason.isEmpty())
            fields.insert(QStringLiteral("reason"), reason);
    }
    host.event(JsonEvents::Ended, fields);
}

int listPorts()
{
    const std::unique_ptr<SerialDeviceLister> lister = makeSerialDeviceLister();
    const QList<SerialDevice> present = lister->presentDevices();
    for (const SerialDevice &device : present)
        std::fprintf(stdout, "%s\n", device.listLine().toUtf8().constData());
    std::fflush(stdout);
    if (present.isEmpty())
        report(CaptureText::tr("no serial devices found"));
    // Adapters without a port have no line of their own (scripts read the lines as ports):
    // each is said on standard error, with why.
    const QList<PortlessAdapter> portless = lister->portlessAdapters();
    for (const PortlessAdapter &adapter : portless)
        report(adapter.reason());
    if (portless.isEmpty() && usbAdapters(present).isEmpty())
        report(nothingPluggedInAdvice());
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
        report(CaptureText::tr("cannot install the signal handlers"));
        return ExitFailure;
    }
    Failure unusable;
    SaveFolder folder;
    QString folderName = options.folder;
    if (options.pictures) {
        // The pictures folder is the one folder made here: it is the user's by default, and
        // a new account may not have it yet. A folder the user names must be there.
        folderName = defaultSaveDir();
        createPicturesFolderFor(QFile::encodeName(folderName));
    }
    // A name that does not survive as text (not UTF-8) is taken by its bytes. A leading "~/"
    // is the home folder, as in the window's folder (systemd expands none in capture.env).
    const QByteArray folderBytes = saveFolderBytes(argumentBytes(folderName));
    if (QFile::encodeName(QFile::decodeName(folderBytes)) == folderBytes) {
        const Outcome<QString> usable = usableFolder(QFile::decodeName(folderBytes));
        unusable = usable.failure();
        if (!unusable)
            folder.text = *usable;
    } else {
        unusable = openRawFolder(folderBytes, folder);
    }
    if (unusable) {
        report(unusable.text());
        ConsoleHost host{QString()};
        host.setJson(options.json);
        tellEnded(host, ExitFailure, 0, 0);
        return ExitFailure;
    }
    Session session(folder.text, folder, options.trace, options.json);
    session.host.saver().namer().setFormat(options.format);
    // A picture from a device cannot be sent again: it is on the disk before it is told saved.
    // A recording can be replayed, so a replay writes as batch converters do, without syncs.
    session.host.saver().setSynced(options.source == CaptureOptions::Source::Port);
    int status = ExitFailure;
    if (session.prepare())
        status = options.source == CaptureOptions::Source::Port ? runPort(options, session, stops)
                                                                : runInput(options, session, stops);
    else
        report(CaptureText::tr("not enough memory for the picture store"));
    const qint64 pictures = session.reception.position().picturesCompleted;
    if (!session.host.outputClosed()) {
        // The end's own line may be the first to find the reader gone: a run whose output was
        // lost is no success.
        session.host.whenOutputCloses(reportOutputClosed);
        tellEnded(session.host, status, pictures, session.host.picturesSaved());
    }
    if (session.host.outputClosed()) {
        // The last line a script would have read, where a person can still read it.
        report(CaptureText::tr("ended: %1 pictures received, %2 saved, %3 not saved")
                   .arg(pictures)
                   .arg(session.host.picturesSaved())
                   .arg(session.host.savesFailed()));
        return ExitFailure;
    }
    return status;
}
