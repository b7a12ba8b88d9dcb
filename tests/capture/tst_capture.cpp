// SPDX-License-Identifier: MIT
// lumidex-capture as a user runs it: replaying recordings, receiving from the simulator over
// a pseudo-terminal, refusing bad command lines, ending cleanly on a signal or a lost line,
// and telling scripts what happened as JSON events.
#include "bounds.h"
#include "cannotrun.h"
#include "expectedbitmap.h"
#include "files.h"
#include "filesizelimit.h"
#include "programs.h"
#include "pseudoterminal.h"
#include "serialdevicelist.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <csignal>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString CompleteText = QStringLiteral("受信完了");
const QString WaitingText = QStringLiteral("受信待ち");
const QByteArray SyncWord = "QORVANT:";

// One picture as it travelled: its header and its 240 lines.
struct WirePicture
{
    QByteArray header;
    QByteArray lines;
};

// The full pictures in a byte stream, found the simple way: each synchronisation string,
// the end of its greeting line, then a header announcing a full picture and its lines.
QList<WirePicture> picturesIn(const QByteArray &stream)
{
    QList<WirePicture> pictures;
    qsizetype at = 0;
    while ((at = stream.indexOf(SyncWord, at)) >= 0) {
        const qsizetype lineEnd = stream.indexOf('\r', at + SyncWord.size());
        if (lineEnd < 0)
            break;
        const qsizetype start = lineEnd + 1;
        if (start + 12 > stream.size())
            break;
        const QByteArray header = stream.mid(start, 12);
        const qint32 total = qFromLittleEndian<qint32>(header.constData());
        if (total != 12 + ExpectedBitmap::WirePixelBytes || start + total > stream.size())
            break;
        pictures.append({header, stream.mid(start + 12, ExpectedBitmap::WirePixelBytes)});
        at = start + total;
    }
    return pictures;
}

QString summaryOf(const QByteArray &header)
{
    QStringList info;
    for (int i = 4; i < 12; ++i)
        info << QString::number(quint8(header.at(i)));
    return QString::number(qFromLittleEndian<qint32>(header.constData())) + QStringLiteral(" = ")
        + info.join(QLatin1Char(':'));
}

QByteArray fullHeader(quint8 number)
{
    QByteArray header(12, '\0');
    qToLittleEndian<qint32>(12 + ExpectedBitmap::WirePixelBytes, header.data());
    header[4] = char(number);
    return header;
}

QByteArray patternLines(int seed)
{
    QByteArray lines(ExpectedBitmap::WirePixelBytes, Qt::Uninitialized);
    for (int i = 0; i < lines.size(); ++i)
        lines[i] = char((i * (seed * 2 + 1) + i / 640 + seed) & 0xFF);
    return lines;
}

QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// A program run in the background whose output lines can be awaited.
class Running
{
public:
    Running() = default;
    Running(const Running &) = delete;
    Running &operator=(const Running &) = delete;
    ~Running()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    bool start(const QString &name, const QStringList &arguments)
    {
        process.start(builtProgram(name), arguments);
        return process.waitForStarted(ConditionBoundMs);
    }

    // Waits for a line of standard output that `accept` takes; false after the bound.
    template<typename Accept> bool waitForLine(Accept accept, QString *line = nullptr, int boundMs = 20000)
    {
        return QTest::qWaitFor(
            [&] {
                m_out += process.readAllStandardOutput();
                qsizetype end;
                while ((end = m_out.indexOf('\n')) >= 0) {
                    const QString text = QString::fromUtf8(m_out.left(end));
                    m_out.remove(0, end + 1);
                    m_lines << text;
                    if (accept(text)) {
                        if (line)
                            *line = text;
                        return true;
                    }
                }
                return false;
            },
            boundMs);
    }

    bool finish(int boundMs = 30000)
    {
        if (!process.waitForFinished(boundMs))
            return false;
        m_out += process.readAllStandardOutput();
        for (const QByteArray &text : m_out.split('\n'))
            if (!text.isEmpty())
                m_lines << QString::fromUtf8(text);
        m_out.clear();
        return true;
    }

    [[nodiscard]] QStringList lines() const { return m_lines; }
    [[nodiscard]] QString errors() { return QString::fromUtf8(process.readAllStandardError()); }

    QProcess process;

private:
    QByteArray m_out;
    QStringList m_lines;
};

// Every picture's lines on standard output, and the files they name hold exactly the pictures.
void verifyPictures(const QStringList &lines, const QList<WirePicture> &pictures, const QString &folder)
{
    QCOMPARE(lines.size(), 4 * pictures.size());
    const QString folderPath = QDir(folder).canonicalPath() + QLatin1Char('/');
    for (qsizetype i = 0; i < pictures.size(); ++i) {
        QCOMPARE(lines.at(4 * i), summaryOf(pictures.at(i).header));
        QCOMPARE(lines.at(4 * i + 1), CompleteText);
        const QString saved = lines.at(4 * i + 2);
        QVERIFY2(QFileInfo(saved).isAbsolute() && saved.startsWith(folderPath), qPrintable(saved));
        QVERIFY2(readFile(saved) == ExpectedBitmap::fileFor(pictures.at(i).lines), qPrintable(saved));
        QCOMPARE(lines.at(4 * i + 3), WaitingText);
    }
    // Nothing else: no temporary files left behind.
    QCOMPARE(filesIn(folder).size(), pictures.size());
}

// The events a --json run printed between `from` and `to`: every line one JSON object with
// its name and its wall-clock time; the time is taken out, and so is a saved file's path
// once that file is found to hold `pictures`' picture of the event's number.
void readEvents(const QStringList &lines, const QDateTime &from, const QDateTime &to,
                const QList<WirePicture> &pictures, QList<QJsonObject> &events)
{
    for (const QString &line : lines) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
        QVERIFY2(error.error == QJsonParseError::NoError && document.isObject(), qPrintable(line));
        QJsonObject event = document.object();
        QVERIFY2(event.value(QLatin1String("event")).isString(), qPrintable(line));
        const QString timeText = event.take(QLatin1String("time")).toString();
        // RFC 3339, in UTC.
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$"))
                     .match(timeText)
                     .hasMatch(),
                 qPrintable(line));
        const QDateTime time = QDateTime::fromString(timeText, Qt::ISODateWithMs);
        // The clock's own steps aside, the time lies within the run.
        QVERIFY2(time.isValid() && time >= from.addSecs(-1) && time <= to.addSecs(1), qPrintable(line));
        if (event.value(QLatin1String("event")) == QLatin1String("saved")) {
            const QString path = event.take(QLatin1String("path")).toString();
            const qsizetype number = event.value(QLatin1String("picture")).toInteger();
            QVERIFY2(number >= 1 && number <= pictures.size(), qPrintable(line));
            QVERIFY2(QFileInfo(path).isAbsolute()
                         && readFile(path) == ExpectedBitmap::fileFor(pictures.at(number - 1).lines),
                     qPrintable(line));
        }
        events << event;
    }
}

QJsonObject expectedEvent(const char *name, std::initializer_list<QPair<QString, QJsonValue>> fields = {})
{
    QJsonObject object(fields);
    object.insert(QStringLiteral("event"), QLatin1String(name));
    return object;
}

QString describe(const QList<QJsonObject> &events)
{
    QStringList lines;
    for (const QJsonObject &object : events)
        lines << QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    return lines.join(QLatin1Char('\n'));
}

} // namespace

class TestCapture : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void replaysSimulatorRecording_data();
    void replaysSimulatorRecording();
    void replayEndsWithTheRecording_data();
    void replayEndsWithTheRecording();
    void savesPngOfTheSamePixels();
    void receivesOverPseudoTerminal();
    void refusesBadCommandLines_data();
    void refusesBadCommandLines();
    void stopSignalEndsCleanly_data();
    void stopSignalEndsCleanly();
    void stopWhileSavingTellsEverySave_data();
    void stopWhileSavingTellsEverySave();
    void lostLineEndsWithFailure();
    void portListing_data();
    void portListing();
    void autoOpensTheOneAdapter();
    void systemListIsSortedByPath();
    void reconnectGoesOnAfterReplugging_data();
    void reconnectGoesOnAfterReplugging();
    void reconnectWaitsForTheLostAdapter();
    void recordingHoldsWhatArrived_data();
    void recordingHoldsWhatArrived();
    void folderNamedByBytes_data();
    void folderNamedByBytes();
    void relativePortPath_data();
    void relativePortPath();
    void jsonEventsOfAReplay_data();
    void jsonEventsOfAReplay();
    void jsonEventsOfALostDevice_data();
    void jsonEventsOfALostDevice();
    void picturesFolderMadeWhenMissing();

private:
    // Makes the capture tool take `devices` as the serial devices present.
    void presentDevices(Running &capture, const QList<SerialDevice> &devices);
    // The simulator's first pictures, as it sends them.
    QList<WirePicture> simulatorPictures(int count);
    void requireSimulator();
    // Starts a paced simulator on a pty and a capture from it; returns once a header arrived.
    bool startPacedCapture(Running &sim, Running &capture, const QStringList &extra);

    QTemporaryDir m_work;
    QString m_pictures;
};

void TestCapture::init()
{
    QVERIFY(m_work.isValid());
    m_pictures = m_work.filePath(QStringLiteral("pictures-%1").arg(QTest::currentDataTag()).replace(' ', '-')
                                 + QLatin1String(QTest::currentTestFunction()));
    QVERIFY(QDir().mkpath(m_pictures));
    QVERIFY(QFileInfo::exists(builtProgram(QStringLiteral("lumidex-capture"))));
}

void TestCapture::requireSimulator()
{
    if (!QFileInfo::exists(builtProgram(QStringLiteral("lumidex-sim"))))
        CANNOT_RUN("the simulator is not built");
}

void TestCapture::replaysSimulatorRecording_data()
{
    QTest::addColumn<bool>("fromStdin");
    QTest::addColumn<bool>("throughPipe");
    QTest::newRow("file") << false << false;
    QTest::newRow("standard input") << true << false;
    QTest::newRow("standard input from a pipe") << true << true;
}

void TestCapture::replaysSimulatorRecording()
{
    QFETCH(bool, fromStdin);
    QFETCH(bool, throughPipe);
    requireSimulator();
    // Ten pictures are more than one of the replay's read chunks: some pictures straddle two.
    const QString recording = m_work.filePath(QStringLiteral("sim.bin"));
    QCOMPARE(
        QProcess::execute(builtProgram(QStringLiteral("lumidex-sim")),
                          {QStringLiteral("--output"), recording, QStringLiteral("--count"), QStringLiteral("10")}),
        0);
    const QByteArray bytes = readFile(recording);
    const QList<WirePicture> pictures = picturesIn(bytes);
    QCOMPARE(pictures.size(), 10);

    Running capture;
    if (fromStdin && !throughPipe)
        capture.process.setStandardInputFile(recording);
    QVERIFY(capture.start(
        QStringLiteral("lumidex-capture"),
        {QStringLiteral("--input"), fromStdin ? QStringLiteral("-") : recording, QStringLiteral("--dir"), m_pictures}));
    if (throughPipe) {
        capture.process.write(bytes);
        capture.process.closeWriteChannel();
    }
    QVERIFY(capture.finish());
    QCOMPARE(capture.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(capture.process.exitCode(), 0);
    verifyPictures(capture.lines(), pictures, m_pictures);
}

void TestCapture::replayEndsWithTheRecording_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<int>("complete");
    QTest::addColumn<QString>("ending"); // on standard error; empty: the recording ends between pictures

    const QByteArray greeting = SyncWord + "DEVICE\r";
    const QByteArray first = greeting + fullHeader(1) + patternLines(1);
    const QByteArray second = greeting + fullHeader(2) + patternLines(2);
    QTest::newRow("empty") << QByteArray() << 0 << QString();
    QTest::newRow("noise only") << QByteArray("QORVAN\r\n\x00\xff", 10) << 0 << QString();
    QTest::newRow("noise, two pictures") << QByteArray("\x13\x11QQORVANT:") + first + second << 2 << QString();
    // 80000 bytes: the greeting, the header and 124 lines and a part of the next.
    QTest::newRow("picture, half a picture") << first + (greeting + fullHeader(2) + patternLines(2)).left(80000) << 1
                                             << QStringLiteral("the recording ends in picture 2, at line 124 of 240");
    QTest::newRow("picture, greeting without its line end")
        << first + SyncWord + "DEV" << 1 << QStringLiteral("the recording ends in picture 2, in its greeting");
    QTest::newRow("picture, part of a header")
        << first + greeting + fullHeader(2).left(5) << 1
        << QStringLiteral("the recording ends in picture 2, in its header (5 of 12 bytes)");
}

void TestCapture::replayEndsWithTheRecording()
{
    QFETCH(QByteArray, stream);
    QFETCH(int, complete);
    QFETCH(QString, ending);
    const QString recording = m_work.filePath(QStringLiteral("made.bin"));
    QVERIFY(writeFile(recording, stream));
    const QList<WirePicture> pictures = picturesIn(stream);
    QCOMPARE(pictures.size(), complete);

    Running capture;
    QVERIFY(capture.start(QStringLiteral("lumidex-capture"),
                          {QStringLiteral("--input"), recording, QStringLiteral("--dir"), m_pictures}));
    QVERIFY(capture.finish());
    QCOMPARE(capture.process.exitCode(), 0);
    const QString errors = capture.errors();
    if (ending.isEmpty())
        QVERIFY2(!errors.contains(QLatin1String("the recording ends")), qPrintable(errors));
    else
        QVERIFY2(errors.contains(QStringLiteral("lumidex-capture: ") + ending + QLatin1Char('\n')), qPrintable(errors));
    // A picture cut off by the end of the recording shows its header and is not saved.
    QStringList lines = capture.lines();
    if (lines.size() == 4 * complete + 1)
        QVERIFY(lines.takeLast().startsWith(QLatin1String("153612 = 2:")));
    verifyPictures(lines, pictures, m_pictures);
}

void TestCapture::savesPngOfTheSamePixels()
{
    requireSimulator();
    const QString recording = m_work.filePath(QStringLiteral("png.bin"));
    QCOMPARE(QProcess::execute(builtProgram(QStringLiteral("lumidex-sim")),
                               {QStringLiteral("--output"), recording, QStringLiteral("--count"), QStringLiteral("2")}),
             0);
    const QList<WirePicture> pictures = picturesIn(readFile(recording));
    QCOMPARE(pictures.size(), 2);

    Running capture;
    QVERIFY(capture.start(QStringLiteral("lumidex-capture"),
                          {QStringLiteral("--input"), recording, QStringLiteral("--dir"), m_pictures,
                           QStringLiteral("--format"), QStringLiteral("png")}));
    QVERIFY(capture.finish());
    QCOMPARE(capture.process.exitCode(), 0);
    const QStringList lines = capture.lines();
    QCOMPARE(lines.size(), 8);
    const QRegularExpression name(QStringLiteral("/[0-9][1-9A-C][1-9A-V][0-9A-N][0-5][0-9][0-5][0-9](_2)?\\.PNG$"));
    for (int i = 0; i < 2; ++i) {
        const QString saved = lines.at(4 * i + 2);
        QVERIFY2(name.match(saved).hasMatch(), qPrintable(saved));
        const QByteArray png = readFile(saved);
        QVERIFY(png.startsWith("\x89PNG\r\n\x1a\n"));
        const QImage fromPng = QImage::fromData(png, "PNG").convertToFormat(QImage::Format_RGB32);
        const QImage fromBitmap = QImage::fromData(ExpectedBitmap::fileFor(pictures.at(i).lines), "BMP")
                                      .convertToFormat(QImage::Format_RGB32);
        QCOMPARE(fromPng.size(), QSize(320, 240));
        QVERIFY(fromPng == fromBitmap);
    }
    QCOMPARE(filesIn(m_pictures).size(), 2);
}

void TestCapture::receivesOverPseudoTerminal()
{
    requireSimulator();
    const QString expectedStream = m_work.filePath(QStringLiteral("expected.bin"));
    QCOMPARE(
        QProcess::execute(builtProgram(QStringLiteral("lumidex-sim")),
                          {QStringLiteral("--output"), expectedStream, QStringLiteral("--count"), QStringLiteral("2")}),
        0);
    const QList<WirePicture> pictures = picturesIn(readFile(expectedStream));
    QCOMPARE(pictures.size(), 2);

    Running sim;
    QVERIFY(sim.start(QStringLiteral("lumidex-sim"),
                      {QStringLiteral("--pty"), QStringLiteral("--count"), QStringLiteral("2")}));
    QString slave;
    QVERIFY(sim.waitForLine([](const QString &) { return true; }, &slave));
    QVERIFY2(slave.startsWith(QLatin1String("/dev/")), qPrintable(slave));

    const QString recording = m_work.filePath(QStringLiteral("recorded.bin"));
    Running capture;
    QVERIFY(capture.start(QStringLiteral("lumidex-capture"),
                          {QStringLiteral("--port"), slave, QStringLiteral("--count"), QStringLiteral("2"),
                           QStringLiteral("--baud"), QStringLiteral("115200"), QStringLiteral("--dir"), m_pictures,
                           QStringLiteral("--record"), recording}));
    QVERIFY(capture.finish(60000));
    QCOMPARE(capture.process.exitCode(), 0);
    verifyPictures(capture.lines(), pictures, m_pictures);

    // The recording holds what was read: both pictures, and it replays to the same files.
    const QByteArray recorded = readFile(recording);
    const QList<WirePicture> recordedPictures = picturesIn(recorded);
    QCOMPARE(recordedPictures.size(), 2);
    for (int i = 0; i < 2; ++i) {
        QVERIFY(recordedPictures.at(i).header == pictures.at(i).header);
        QVERIFY(recordedPictures.at(i).lines == pictures.at(i).lines);
    }
    const QString replayed = m_pictures + QStringLiteral("-replayed");
    QVERIFY(QDir().mkpath(replayed));
    Running replay;
    QVERIFY(replay.start(QStringLiteral("lumidex-capture"),
                         {QStringLiteral("--input"), recording, QStringLiteral("--dir"), replayed}));
    QVERIFY(replay.finish());
    QCOMPARE(replay.process.exitCode(), 0);
    verifyPictures(replay.lines(), pictures, replayed);
    QVERIFY(sim.finish());
}

void TestCapture::refusesBadCommandLines_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("reason");

    const QString missing = QStringLiteral("/dev/lumidex-no-such-port");
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--port"), missing, QStringLiteral("--colour")} << 2
                                    << QStringLiteral("usage:");
    QTest::newRow("bad rate") << QStringList{QStringLiteral("--port"), missing, QStringLiteral("--baud"),
                                             QStringLiteral("14400")}
                              << 2 << QStringLiteral("14400");
    QTest::newRow("rate not a number") << QStringList{QStringLiteral("--port"), missing, QStringLiteral("--baud"),
                                                      QStringLiteral("fast")}
                                       << 2 << QStringLiteral("usage:");
    QTest::newRow("missing argument") << QStringList{QStringLiteral("--port")} << 2 << QStringLiteral("usage:");
    QTest::newRow("no source") << QStringList{QStringLiteral("--dir"), QStringLiteral(".")} << 2
                               << QStringLiteral("usage:");
    QTest::newRow("both sources") << QStringList{QStringLiteral("--port"), missing, QStringLiteral("--input"),
                                                 QStringLiteral("-")}
                                  << 2 << QStringLiteral("usage:");
    QTest::newRow("bad count") << QStringList{QStringLiteral("--port"), missing, QStringLiteral("--count"),
                                              QStringLiteral("0")}
                               << 2 << QStringLiteral("usage:");
    QTest::newRow("bad format") << QStringList{QStringLiteral("--input"), QStringLiteral("-"),
                                               QStringLiteral("--format"), QStringLiteral("jpeg")}
                                << 2 << QStringLiteral("unsupported format 'jpeg' (bmp or png)");
    QTest::newRow("stray argument") << QStringList{QStringLiteral("--port"), missing, QStringLiteral("extra")} << 2
                                    << QStringLiteral("usage:");
    QTest::newRow("missing folder") << QStringList{QStringLiteral("--port"), missing, QStringLiteral("--dir"),
                                                   QStringLiteral("/nonexistent/lumidex")}
                                    << 1 << QStringLiteral("no such folder");
    // Not even root may create files there, so the check must try rather than read permission bits.
    QTest::newRow("folder not writable") << QStringList{QStringLiteral("--port"), missing, QStringLiteral("--dir"),
                                                        QStringLiteral("/proc")}
                                         << 1 << QStringLiteral("cannot write");
    QTest::newRow("nonexistent port") << QStringList{QStringLiteral("--port"), missing} << 1
                                      << QStringLiteral("cannot open %1: no such device").arg(missing);
    QTest::newRow("listing with a port") << QStringList{QStringLiteral("--list-ports"), QStringLiteral("--port"),
                                                        missing}
                                         << 2 << QStringLiteral("--list-ports takes no other option");
    QTest::newRow("reconnecting a recording")
        << QStringList{QStringLiteral("--input"), QStringLiteral("-"), QStringLiteral("--reconnect")} << 2
        << QStringLiteral("--reconnect applies to --port only");
    QTest::newRow("unreadable input") << QStringList{QStringLiteral("--input"), QStringLiteral("/nonexistent/rec.bin")}
                                      << 1 << QStringLiteral("/nonexistent/rec.bin");
}

void TestCapture::refusesBadCommandLines()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, reason);

    Running capture;
    // Run inside the pictures folder, so that nothing written to the current folder goes unseen.
    capture.process.setWorkingDirectory(m_pictures);
    QVERIFY(capture.start(QStringLiteral("lumidex-capture"), arguments));
    QVERIFY(capture.finish());
    QCOMPARE(capture.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(capture.process.exitCode(), exitCode);
    const QString errors = capture.errors();
    QVERIFY2(errors.contains(reason), qPrintable(errors));
    QVERIFY(capture.lines().isEmpty());
    QVERIFY(filesIn(m_pictures).isEmpty());
}

bool TestCapture::startPacedCapture(Running &sim, Running &capture, const QStringList &extra)
{
    // At the real line rate a picture takes seconds, so the run is caught in the middle of one.
    if (!sim.start(QStringLiteral("lumidex-sim"), {QStringLiteral("--pty"), QStringLiteral("--pace")}))
        return false;
    QString slave;
    if (!sim.waitForLine([](const QString &) { return true; }, &slave))
        return false;
    if (!capture.start(QStringLiteral("lumidex-capture"),
                       QStringList{QStringLiteral("--port"), slave, QStringLiteral("--dir"), m_pictures} + extra))
        return false;
    return capture.waitForLine([](const QString &line) { return line.startsWith(QLatin1String("153612 = ")); });
}

void TestCapture::stopSignalEndsCleanly_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void TestCapture::stopSignalEndsCleanly()
{
    QFETCH(int, signalNumber);
    requireSimulator();
    Running sim;
    Running capture;
    const QString recording = m_work.filePath(QStringLiteral("partial.bin"));
    QVERIFY(startPacedCapture(sim, capture, {QStringLiteral("--record"), recording}));

    QCOMPARE(::kill(pid_t(capture.process.processId()), signalNumber), 0);
    QVERIFY(capture.finish());
    QCOMPARE(capture.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(capture.process.exitCode(), 0);
    // The picture in progress is abandoned: no file, not even a temporary one.
    QVERIFY(filesIn(m_pictures).isEmpty());
    // What was read so far is in the recording: the greeting, then the header.
    const QByteArray recorded = readFile(recording);
    const qsizetype sync = recorded.indexOf(SyncWord);
    QVERIFY(sync >= 0);
    const qsizetype header = recorded.indexOf('\r', sync) + 1;
    QVERIFY(header > 0);
    QVERIFY(recorded.mid(header, 4) == QByteArray::fromHex("0c580200"));
}

void TestCapture::stopWhileSavingTellsEverySave_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void TestCapture::stopWhileSavingTellsEverySave()
{
    // A stop that comes as pictures pour in and are written: each picture completed by then
    // is saved whole and told, in order, one under way is dropped, and nothing else is left
    // in the folder.
    QFETCH(int, signalNumber);
    constexpr int Pictures = 24;
    QByteArray stream;
    for (int i = 1; i <= Pictures; ++i)
        stream += SyncWord + "DEVICE\r" + fullHeader(quint8(i)) + patternLines(i);
    const QList<WirePicture> pictures = picturesIn(stream);
    QCOMPARE(pictures.size(), Pictures);

    PseudoTerminal line(PseudoTerminal::PacketMode);
    QVERIFY(line.isOpen());
    Running capture;
    QVERIFY(capture.start(QStringLiteral("lumidex-capture"),
                          {QStringLiteral("--port"), line.slavePath(), QStringLiteral("--baud"),
                           QStringLiteral("115200"), QStringLiteral("--dir"), m_pictures}));
    QVERIFY2(line.waitForInputFlush(30000), qPrintable(capture.errors()));
    // The stop follows the last bytes at once: the last picture completes and its save is
    // queued about when the stop is taken up.
    QVERIFY(line.send(stream));
    QCOMPARE(::kill(pid_t(capture.process.processId()), signalNumber), 0);
    QVERIFY(capture.finish());
    QCOMPARE(capture.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(capture.process.exitCode(), 0);
    QStringList lines = capture.lines();
    const qsizetype told = lines.size() / 4;
    if (lines.size() % 4 == 1 && told < Pictures)
        QCOMPARE(lines.takeLast(), summaryOf(pictures.at(told).header));
    verifyPictures(lines, pictures.mid(0, told), m_pictures);
}

void TestCapture::lostLineEndsWithFailure()
{
    requireSimulator();
    Running sim;
    Running capture;
    QVERIFY(startPacedCapture(sim, capture, {}));

    // The simulator's end of the line goes away mid-picture.
    sim.process.terminate();
    QVERIFY(sim.finish());
    QVERIFY(capture.finish(10000));
    QCOMPARE(capture.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(capture.process.exitCode(), 1);
    const QString errors = capture.errors();
    QVERIFY2(errors.contains(QLatin1String("port lost")), qPrintable(errors));
    QVERIFY(filesIn(m_pictures).isEmpty());
}

void TestCapture::presentDevices(Running &capture, const QList<SerialDevice> &devices)
{
    const QString file =
        m_work.filePath(QStringLiteral("devices-%1.json").arg(QTest::currentDataTag()).replace(' ', '-'));
    QVERIFY(writeFile(file, devicesJson(devices)));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(TestSerialDevicesVariable), file);
    capture.process.setProcessEnvironment(env);
}

QList<WirePicture> TestCapture::simulatorPictures(int count)
{
    const QString stream = m_work.filePath(QStringLiteral("sim-%1.bin").arg(count));
    if (QProcess::execute(builtProgram(QStringLiteral("lumidex-sim")),
                          {QStringLiteral("--output"), stream, QStringLiteral("--count"), QString::number(count)})
        != 0)
        return {};
    return picturesIn(readFile(stream));
}

void TestCapture::portListing_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QList<SerialDevice>>("present");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("output");
    QTest::addColumn<QStringList>("errors"); // each found in standard error

    const QStringList list{QStringLiteral("--list-ports")};
    const QStringList automatic{QStringLiteral("--port"), QStringLiteral("auto")};
    const QString ftdiLine = QStringLiteral("/dev/ttyUSB0  FT232R USB UART  FTDI  serial A10K5XYZ  0403:6001  "
                                            "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K5XYZ-if00-port0");
    const QString cp210xLine =
        QStringLiteral("/dev/ttyUSB1  CP2102 USB to UART Bridge Controller  Silicon Labs  serial 0001  10c4:ea60  "
                       "/dev/serial/by-id/usb-Silicon_Labs_CP2102_USB_to_UART_Bridge_Controller_0001-if00-port0");
    const QString pickOne = QStringLiteral("pick one with --port PATH");

    QTest::newRow("list, none") << list << QList<SerialDevice>{} << 0 << QStringList{}
                                << QStringList{QStringLiteral("no serial devices found")};
    QTest::newRow("list, three") << list << QList<SerialDevice>{cp210xAdapter(), boardPort(), ftdiAdapter()} << 0
                                 << QStringList{QStringLiteral("/dev/ttyS0"), ftdiLine, cp210xLine} << QStringList{};
    QTest::newRow("auto, no adapter") << automatic << QList<SerialDevice>{} << 1 << QStringList{}
                                      << QStringList{QStringLiteral("no USB serial adapter found"), pickOne};
    QTest::newRow("auto, only a board port")
        << automatic << QList<SerialDevice>{boardPort()} << 1 << QStringList{}
        << QStringList{QStringLiteral("no USB serial adapter found\nserial devices present:\n  /dev/ttyS0"), pickOne};
    QTest::newRow("auto, two adapters") << automatic << QList<SerialDevice>{boardPort(), ftdiAdapter(), cp210xAdapter()}
                                        << 1 << QStringList{}
                                        << QStringList{QStringLiteral("2 USB serial adapters found:\n  ") + ftdiLine
                                                           + QStringLiteral("\n  ") + cp210xLine,
                                                       pickOne};
}

void TestCapture::portListing()
{
    QFETCH(QStringList, arguments);
    QFETCH(QList<SerialDevice>, present);
    QFETCH(int, exitCode);
    QFETCH(QStringList, output);
    QFETCH(QStringList, errors);

    Running capture;
    presentDevices(capture, present);
    capture.process.setWorkingDirectory(m_pictures);
    QVERIFY(capture.start(QStringLiteral("lumidex-capture"), arguments));
    QVERIFY(capture.finish());
    QCOMPARE(capture.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(capture.process.exitCode(), exitCode);
    QCOMPARE(capture.lines(), output);
    const QString errorText = capture.errors();
    for (const QString &error : errors)
        QVERIFY2(errorText.contains(error), qPrintable(errorText));
    QVERIFY(filesIn(m_pictures).isEmpty());
}

void TestCapture::autoOpensTheOneAdapter()
{
    requireSimulator();
    const QList<WirePicture> pictures = simulatorPictures(1);
    QCOMPARE(pictures.size(), 1);
    Running sim;
    QVERIFY(sim.start(QStringLiteral("lumidex-sim"), {QStringLiteral("--pty"), QStringLiteral("--hold")}));
    QString line;
    QVERIFY(sim.waitForLine([](const QString &) { return true; }, &line));
    // The adapter is the simulator's line, with a stable name of its own.
    const QString stable = m_work.filePath(QStringLiteral("usb-Lumidex_Capture_0001-if00-port0"));
    QVERIFY(QFile::link(line, stable));
    SerialDevice adapter = ftdiAdapter(line, stable);

    Running capture;
    presentDevices(capture, {boardPort(), adapter});
    QVERIFY(capture.start(QStringLiteral("lumidex-capture"),
                          {QStringLiteral("--port"), QStringLiteral("auto"), QStringLiteral("--count"),
                           QStringLiteral("1"), QStringLiteral("--dir"), m_pictures}));
    QVERIFY(capture.finish(60000));
    const QString errors = capture.errors();
    QCOMPARE(capture.process.exitCode(), 0);
    QVERIFY2(errors.contains(QStringLiteral("using ") + line + QStringLiteral("  FT232R USB UART")),
             qPrintable(errors));
    verifyPictures(capture.lines(), pictures, m_pictures);
}

void TestCapture::systemListIsSortedByPath()
{
    // The system's own list, from a sysfs of the test's making in a mount namespace: three
    // virtual null-modem lines whose kernel order (tnt0, tnt1, tnt2) is not the order of their
    // device paths. libudev checks that it reads a real sysfs unless told not to.
    if (QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty())
        CANNOT_RUN("needs unshare for a sysfs of its own");
    const QString setup = QStringLiteral(
        "mount -t tmpfs none /sys/class/tty && mkdir -p /run/udev/data && mount -t tmpfs none /run/udev/data"
        " && for d in tnt0:zz0 tnt1:aa1 tnt2:mm2; do n=${d%%:*}; m=${n#tnt}; mkdir /sys/class/tty/$n"
        " && printf 'MAJOR=4\nMINOR=%s\nDEVNAME=%s\n' $m ${d##*:} > /sys/class/tty/$n/uevent"
        " && ln -s ../../tty /sys/class/tty/$n/subsystem && echo I:1 > /run/udev/data/c4:$m || exit 1; done"
        " && exec \"$@\"");
    QProcess capture;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SYSTEMD_DEVICE_VERIFY_SYSFS"), QStringLiteral("0"));
    env.remove(QString::fromLatin1(TestSerialDevicesVariable));
    capture.setProcessEnvironment(env);
    capture.start(QStringLiteral("unshare"),
                  {QStringLiteral("--user"), QStringLiteral("--map-root-user"), QStringLiteral("--mount"),
                   QStringLiteral("sh"), QStringLiteral("-c"), setup, QStringLiteral("sh"),
                   builtProgram(QStringLiteral("lumidex-capture")), QStringLiteral("--list-ports")});
    QVERIFY(capture.waitForFinished(30000));
    const QString listed = QString::fromUtf8(capture.readAllStandardOutput());
    if (capture.exitCode() != 0 || !listed.contains(QLatin1String("/dev/aa1")))
        CANNOT_RUN(qPrintable(
            QStringLiteral("no sysfs of its own here: %1").arg(QString::fromUtf8(capture.readAllStandardError()))));
    QCOMPARE(listed, QStringLiteral("/dev/aa1\n/dev/mm2\n/dev/zz0\n"));
}

void TestCapture::reconnectGoesOnAfterReplugging_data()
{
    QTest::addColumn<QStringList>("firstDevice"); // how the simulator first serves
    QTest::addColumn<QString>("unplugAfter");     // the start of the line of output after which the device goes
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("cutLines"); // lines of output of a picture the unplugging cut off

    QTest::newRow("a picture cut off") << QStringList{QStringLiteral("--pty"), QStringLiteral("--pace")}
                                       << QStringLiteral("153612 = ") << 1 << 1;
    QTest::newRow("pictures counted across reconnections")
        << QStringList{QStringLiteral("--pty"), QStringLiteral("--count"), QStringLiteral("1"),
                       QStringLiteral("--hold")}
        << QStringLiteral("受信待ち") << 2 << 0;
}

void TestCapture::reconnectGoesOnAfterReplugging()
{
    QFETCH(QStringList, firstDevice);
    QFETCH(QString, unplugAfter);
    QFETCH(int, count);
    QFETCH(int, cutLines);
    requireSimulator();
    QList<WirePicture> pictures = simulatorPictures(1);
    QCOMPARE(pictures.size(), 1);
    if (count == 2)
        pictures << pictures.first(); // each device begins with the same picture

    // The port is a link to the simulator's line, as udev makes one for an adapter.
    const QString link = m_work.filePath(QStringLiteral("usb-%1").arg(QTest::currentDataTag()).replace(' ', '-'));
    const auto plugIn = [&](Running &sim, const QStringList &arguments) {
        QString line;
        return sim.start(QStringLiteral("lumidex-sim"), arguments)
            && sim.waitForLine([](const QString &) { return true; }, &line) && QFile::link(line, link);
    };
    Running first;
    QVERIFY(plugIn(first, firstDevice));
    Running capture;
    QVERIFY(capture.start(QStringLiteral("lumidex-capture"),
                          {QStringLiteral("--port"), link, QStringLiteral("--reconnect"), QStringLiteral("--count"),
                           QString::number(count), QStringLiteral("--dir"), m_pictures}));
    QVERIFY(capture.waitForLine([&](const QString &line) { return line.startsWith(unplugAfter); }));

    // Unplugged: the link goes and the line dies.
    QVERIFY(QFile::remove(link));
    first.process.terminate();
    QVERIFY(first.finish());
    QString errors;
    const auto saidOnErrors = [&](const QString &text) {
        return QTest::qWaitFor(
            [&] {
                errors += QString::fromUtf8(capture.process.readAllStandardError());
                return errors.contains(text);
            },
            20000);
    };
    QVERIFY2(saidOnErrors(QStringLiteral("port lost: %1; waiting for it to come back").arg(link)), qPrintable(errors));
    QCOMPARE(capture.process.state(), QProcess::Running);

    // Plugged back: another line under the same name.
    Running second;
    QVERIFY(plugIn(
        second, {QStringLiteral("--pty"), QStringLiteral("--count"), QStringLiteral("1"), QStringLiteral("--hold")}));
    const bool finished = capture.finish(60000);
    errors += capture.errors();
    QVERIFY2(finished, qPrintable(errors + QStringLiteral("\nthe device: ") + second.errors()));
    QCOMPARE(capture.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(capture.process.exitCode(), 0);
    QVERIFY2(errors.contains(QStringLiteral("%1 is back; receiving again").arg(link)), qPrintable(errors));
    // Whole pictures only: the cut one showed its header and was not saved.
    QStringList lines = capture.lines();
    QVERIFY(lines.size() > cutLines);
    const QStringList cut = lines.mid(count == 2 ? 4 : 0, cutLines);
    lines.remove(count == 2 ? 4 : 0, cutLines);
    for (const QString &line : cut)
        QVERIFY2(line.startsWith(QLatin1String("153612 = ")), qPrintable(line));
    verifyPictures(lines, pictures, m_pictures);
}

void TestCapture::reconnectWaitsForTheLostAdapter()
{
    requireSimulator();
    QList<WirePicture> pictures = simulatorPictures(1);
    QCOMPARE(pictures.size(), 1);
    pictures << pictures.first(); // each device begins with the same picture

    // A kernel name, which the next adapter plugged in takes after an unplug.
    const QString name = m_work.filePath(QStringLiteral("ttyUSB0"));
    SerialDevice lost = ftdiAdapter(name, QString());
    SerialDevice stranger = cp210xAdapter();
    stranger.path = name;
    stranger.stablePath.clear();
    const QString list = m_work.filePath(QStringLiteral("devices-.json"));
    const auto plugIn = [&](Running &sim, const SerialDevice &device) {
        QString line;
        return sim.start(
                   QStringLiteral("lumidex-sim"),
                   {QStringLiteral("--pty"), QStringLiteral("--count"), QStringLiteral("1"), QStringLiteral("--hold")})
            && sim.waitForLine([](const QString &) { return true; }, &line) && QFile::link(line, name)
            && writeFile(list, devicesJson({device}));
    };
    const auto unplug = [&](Running &sim) {
        return QFile::remove(name) && writeFile(list, devicesJson({})) && (sim.process.terminate(), sim.finish());
    };

    Running first;
    QVERIFY(plugIn(first, lost));
    Running capture;
    presentDevices(capture, {lost});
    QVERIFY(capture.start(QStringLiteral("lumidex-capture"),
                          {QStringLiteral("--port"), name, QStringLiteral("--reconnect"), QStringLiteral("--count"),
                           QStringLiteral("2"), QStringLiteral("--dir"), m_pictures}));
    QVERIFY(capture.waitForLine([](const QString &line) { return line == QStringLiteral("受信待ち"); }));
    QVERIFY(unplug(first));
    QString errors;
    const auto saidOnErrors = [&](const QString &text) {
        return QTest::qWaitFor(
            [&] {
                errors += QString::fromUtf8(capture.process.readAllStandardError());
                return errors.contains(text);
            },
            20000);
    };
    QVERIFY2(saidOnErrors(QStringLiteral("port lost: %1; waiting for it to come back").arg(name)), qPrintable(errors));

    // Another adapter takes the name: it is named, not opened, and the capture waits on.
    Running other;
    QVERIFY(plugIn(other, stranger));
    QVERIFY2(saidOnErrors(QStringLiteral("still waiting: another device holds %1 (%2, %3); waiting for %4, %5")
                              .arg(name, stranger.summary(), stranger.usbIds(), lost.summary(), lost.usbIds())),
             qPrintable(errors));
    QCOMPARE(capture.process.state(), QProcess::Running);
    QCOMPARE(filesIn(m_pictures).size(), 1);
    QVERIFY(unplug(other));

    // The lost adapter is back under the name.
    Running back;
    QVERIFY(plugIn(back, lost));
    QVERIFY(capture.finish(60000));
    errors += capture.errors();
    QCOMPARE(capture.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(capture.process.exitCode(), 0);
    QVERIFY2(errors.contains(QStringLiteral("%1 is back; receiving again").arg(name)), qPrintable(errors));
    QCOMPARE(errors.count(QStringLiteral("another device holds")), 1);
    verifyPictures(capture.lines(), pictures, m_pictures);
}

void TestCapture::recordingHoldsWhatArrived_data()
{
    QTest::addColumn<bool>("traced");
    QTest::addColumn<int>("lineCount"); // after the greeting and the header; -1: the greeting alone
    // The reply shows the greeting was taken; the trace's twentieth line, that the lines were.
    QTest::newRow("greeting answered") << false << -1;
    QTest::newRow("twenty lines traced") << true << 20;
}

void TestCapture::recordingHoldsWhatArrived()
{
    QFETCH(bool, traced);
    QFETCH(int, lineCount);
    const QByteArray greeting = QByteArray("\x07\xff") + SyncWord + "DEVICE\r";
    const QByteArray taken =
        lineCount < 0 ? greeting : greeting + fullHeader(1) + patternLines(1).left(lineCount * 640);
    // Bytes after those may or may not be read before the end; they must not be needed.
    const QByteArray sent = lineCount < 0 ? taken : taken + patternLines(1).mid(lineCount * 640, 100);

    PseudoTerminal line(PseudoTerminal::PacketMode);
    QVERIFY(line.isOpen());
    const QString recording = m_work.filePath(QStringLiteral("killed-%1.bin").arg(traced));
    Running capture;
    QStringList arguments{QStringLiteral("--port"), line.slavePath(), QStringLiteral("--record"), recording,
                          QStringLiteral("--dir"),  m_pictures};
    if (traced)
        arguments << QStringLiteral("--trace");
    QVERIFY(capture.start(QStringLiteral("lumidex-capture"), arguments));
    QVERIFY2(line.waitForInputFlush(30000), qPrintable(capture.errors()));
    QVERIFY(line.send(sent));
    if (traced)
        QVERIFY(
            capture.waitForLine([](const QString &text) { return text.endsWith(QLatin1String("line 20 of 240")); }));
    else
        QVERIFY(line.receive("OK\r"));

    QCOMPARE(::kill(pid_t(capture.process.processId()), SIGKILL), 0);
    QVERIFY(capture.finish());
    QCOMPARE(capture.process.exitStatus(), QProcess::CrashExit);
    const QByteArray recorded = readFile(recording);
    QVERIFY2(recorded.size() >= taken.size(), qPrintable(QString::number(recorded.size())));
    QVERIFY(sent.startsWith(recorded));
}

void TestCapture::folderNamedByBytes_data()
{
    QTest::addColumn<bool>("relative");
    QTest::newRow("absolute") << false;
    QTest::newRow("relative") << true;
}

void TestCapture::folderNamedByBytes()
{
    QFETCH(bool, relative);
    requireSimulator();
    const QString recording = m_work.filePath(QStringLiteral("one.bin"));
    QCOMPARE(QProcess::execute(builtProgram(QStringLiteral("lumidex-sim")), {QStringLiteral("--output"), recording}),
             0);

    // "Bilder-é" written in Latin-1, as an old system names it: not UTF-8.
    const QByteArray base = QFile::encodeName(m_work.path()) + '/';
    const QByteArray name = relative ? QByteArray("Bilder-\xe9-rel") : QByteArray("Bilder-\xe9");
    const QByteArray folder = base + name;
    QCOMPARE(::mkdir(folder.constData(), 0755), 0);
    // The temporary folder's own clean-up goes by text, so it cannot remove these names.
    const auto removeFolder = qScopeGuard([folder] {
        if (DIR *listing = ::opendir(folder.constData())) {
            while (const dirent *entry = ::readdir(listing)) {
                if (entry->d_name[0] != '.')
                    ::unlink((folder + '/' + entry->d_name).constData());
            }
            ::closedir(listing);
        }
        ::rmdir(folder.constData());
    });

    // The bytes reach the program unchanged only through a shell, not through QProcess's text.
    QProcess capture;
    capture.setWorkingDirectory(m_work.path());
    capture.start(QStringLiteral("/bin/sh"),
                  {QStringLiteral("-c"), QStringLiteral("exec \"$0\" --input \"$1\" --dir \"$(printf \"$2\")\""),
                   builtProgram(QStringLiteral("lumidex-capture")), recording,
                   QString::fromLatin1(relative ? "Bilder-\\351-rel" : base + "Bilder-\\351")});
    QVERIFY(capture.waitForFinished(30000));
    const QByteArray errors = capture.readAllStandardError();
    QVERIFY2(capture.exitCode() == 0, errors.constData());

    QStringList files;
    if (DIR *listing = ::opendir(folder.constData())) {
        while (const dirent *entry = ::readdir(listing)) {
            if (entry->d_name[0] != '.')
                files << QString::fromLatin1(entry->d_name);
        }
        ::closedir(listing);
    }
    QCOMPARE(files.size(), 1);
    // The saved path is printed as the bytes that name the file.
    const QList<QByteArray> lines = capture.readAllStandardOutput().split('\n');
    QVERIFY(lines.size() >= 3);
    QCOMPARE(lines.at(2), folder + '/' + files.first().toLatin1());
}

void TestCapture::relativePortPath_data()
{
    QTest::addColumn<QString>("port");
    QTest::newRow("name in the current folder") << QStringLiteral("line");
    QTest::newRow("dot slash") << QStringLiteral("./line");
    QTest::newRow("in a subfolder") << QStringLiteral("dev/line");
}

void TestCapture::relativePortPath()
{
    QFETCH(QString, port);
    PseudoTerminal line(PseudoTerminal::PacketMode);
    QVERIFY(line.isOpen());
    // A link, as a udev rule or a user makes one, to the device.
    const QString linkFolder =
        m_work.filePath(QStringLiteral("port-%1").arg(QTest::currentDataTag()).replace(' ', '-'));
    QVERIFY(QDir().mkpath(linkFolder + QStringLiteral("/dev")));
    const QString linkPath = QDir(linkFolder).filePath(port);
    QVERIFY(QFile::link(line.slavePath(), linkPath));

    Running capture;
    capture.process.setWorkingDirectory(linkFolder);
    QVERIFY(capture.start(QStringLiteral("lumidex-capture"),
                          {QStringLiteral("--port"), port, QStringLiteral("--count"), QStringLiteral("1"),
                           QStringLiteral("--dir"), m_pictures}));
    QVERIFY2(line.waitForInputFlush(30000), qPrintable(capture.errors()));
    QVERIFY(line.send(SyncWord + "DEVICE\r" + fullHeader(1) + patternLines(1)));
    QVERIFY(capture.finish());
    QCOMPARE(capture.process.exitCode(), 0);
    QCOMPARE(line.received(), QByteArray("OK\r"));
    verifyPictures(capture.lines(), {{fullHeader(1), patternLines(1)}}, m_pictures);
}

void TestCapture::jsonEventsOfAReplay_data()
{
    QTest::addColumn<QByteArray>("language");
    QTest::addColumn<int>("fileSizeLimit"); // 0: none
    QTest::addColumn<bool>("cut");          // the recording ends inside a third picture
    QTest::newRow("saved, in the program's own texts") << QByteArray() << 0 << false;
    QTest::newRow("saved, in English") << QByteArray("en") << 0 << false;
    QTest::newRow("saved, in Japanese, recording cut") << QByteArray("ja") << 0 << true;
    QTest::newRow("not saved: file-size limit") << QByteArray("en") << 100000 << false;
}

void TestCapture::jsonEventsOfAReplay()
{
    QFETCH(QByteArray, language);
    QFETCH(int, fileSizeLimit);
    QFETCH(bool, cut);
    const QByteArray greeting = SyncWord + "DEVICE\r";
    const QList<WirePicture> pictures = {{fullHeader(1), patternLines(1)}, {fullHeader(2), patternLines(2)}};
    QByteArray stream;
    for (const WirePicture &picture : pictures)
        stream += greeting + picture.header + picture.lines;
    if (cut)
        stream += greeting + fullHeader(3) + patternLines(3).left(5000);
    const QString recording = m_work.filePath(QStringLiteral("events-%1.bin").arg(QTest::currentDataTag()));
    QVERIFY(writeFile(recording, stream));

    Running capture;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LANGUAGE"), QString::fromLatin1(language));
    capture.process.setProcessEnvironment(env);
    if (fileSizeLimit > 0)
        capture.process.setChildProcessModifier([fileSizeLimit] { lowerFileSizeLimit(rlim_t(fileSizeLimit)); });
    const QDateTime from = QDateTime::currentDateTimeUtc();
    QVERIFY(capture.start(
        QStringLiteral("lumidex-capture"),
        {QStringLiteral("--json"), QStringLiteral("--input"), recording, QStringLiteral("--dir"), m_pictures}));
    QVERIFY(capture.finish());
    const QDateTime to = QDateTime::currentDateTimeUtc();
    const bool saved = fileSizeLimit == 0;
    QCOMPARE(capture.process.exitCode(), saved ? 0 : 1);

    QList<QJsonObject> events;
    readEvents(capture.lines(), from, to, pictures, events);
    if (QTest::currentTestFailed())
        return;
    QList<QJsonObject> expected = {expectedEvent("opened", {{QStringLiteral("input"), recording}})};
    for (int number = 1; number <= 2; ++number) {
        expected << expectedEvent("started",
                                  {{QStringLiteral("picture"), number},
                                   {QStringLiteral("header"), summaryOf(pictures.at(number - 1).header)}});
        if (saved) {
            expected << expectedEvent("saved", {{QStringLiteral("picture"), number}});
            continue;
        }
        // The file it would have been: the next free automatic name, never made.
        QCOMPARE(events.value(expected.size()).value(QLatin1String("event")), QJsonValue(QStringLiteral("not-saved")));
        const QString path = events.value(expected.size()).value(QLatin1String("path")).toString();
        QVERIFY2(path.startsWith(QDir(m_pictures).canonicalPath() + QLatin1Char('/')) && !QFileInfo::exists(path),
                 qPrintable(path));
        // The status text, untranslated, with the count of picture bytes written.
        const QString reason = events.value(expected.size()).value(QLatin1String("reason")).toString();
        QVERIFY2(QRegularExpression(QStringLiteral("^save error!!-?\\d+$")).match(reason).hasMatch(),
                 qPrintable(reason));
        expected << expectedEvent(
            "not-saved",
            {{QStringLiteral("picture"), number}, {QStringLiteral("path"), path}, {QStringLiteral("reason"), reason}});
    }
    if (cut)
        expected << expectedEvent(
            "started", {{QStringLiteral("picture"), 3}, {QStringLiteral("header"), summaryOf(fullHeader(3))}});
    expected << expectedEvent("ended",
                              {{QStringLiteral("status"), saved ? 0 : 1},
                               {QStringLiteral("pictures"), 2},
                               {QStringLiteral("saved"), saved ? 2 : 0},
                               {QStringLiteral("not_saved"), saved ? 0 : 2}});
    QVERIFY2(events == expected, qPrintable(describe(events) + QStringLiteral("\n---\n") + describe(expected)));
    QCOMPARE(filesIn(m_pictures).size(), saved ? 2 : 0);
}

void TestCapture::jsonEventsOfALostDevice_data()
{
    QTest::addColumn<bool>("reconnect");
    QTest::newRow("waiting for it") << true;
    QTest::newRow("without --reconnect") << false;
}

void TestCapture::jsonEventsOfALostDevice()
{
    QFETCH(bool, reconnect);
    requireSimulator();
    const QList<WirePicture> pictures = simulatorPictures(1);
    QCOMPARE(pictures.size(), 1);

    // The port is a link to the simulator's line, as udev makes one for an adapter.
    const QString link = m_work.filePath(QStringLiteral("json-%1").arg(QTest::currentDataTag()).replace(' ', '-'));
    const auto plugIn = [&](Running &sim, const QStringList &arguments) {
        QString line;
        return sim.start(QStringLiteral("lumidex-sim"), arguments)
            && sim.waitForLine([](const QString &) { return true; }, &line) && QFile::link(line, link);
    };
    const auto isEvent = [](const char *name) {
        return [name](const QString &line) {
            return QJsonDocument::fromJson(line.toUtf8()).object().value(QLatin1String("event")) == QLatin1String(name);
        };
    };
    const QDateTime from = QDateTime::currentDateTimeUtc();
    Running first;
    // At the real line rate a picture takes seconds: the unplugging comes in the middle of one.
    QVERIFY(plugIn(first, {QStringLiteral("--pty"), QStringLiteral("--pace")}));
    Running capture;
    QStringList arguments = {QStringLiteral("--json"), QStringLiteral("--port"), link,      QStringLiteral("--count"),
                             QStringLiteral("1"),      QStringLiteral("--dir"),  m_pictures};
    if (reconnect)
        arguments << QStringLiteral("--reconnect");
    QVERIFY(capture.start(QStringLiteral("lumidex-capture"), arguments));
    QVERIFY(capture.waitForLine(isEvent("started")));

    QVERIFY(QFile::remove(link));
    first.process.terminate();
    QVERIFY(first.finish());
    Running second;
    if (reconnect) {
        QVERIFY2(capture.waitForLine(isEvent("lost")), qPrintable(capture.errors()));
        QVERIFY(plugIn(
            second,
            {QStringLiteral("--pty"), QStringLiteral("--count"), QStringLiteral("1"), QStringLiteral("--hold")}));
    }
    QVERIFY(capture.finish(60000));
    const QDateTime to = QDateTime::currentDateTimeUtc();
    QCOMPARE(capture.process.exitCode(), reconnect ? 0 : 1);

    QList<QJsonObject> events;
    readEvents(capture.lines(), from, to, pictures, events);
    if (QTest::currentTestFailed())
        return;
    const QJsonObject started = expectedEvent(
        "started", {{QStringLiteral("picture"), 1}, {QStringLiteral("header"), summaryOf(pictures.first().header)}});
    QList<QJsonObject> expected = {
        expectedEvent("opened", {{QStringLiteral("port"), link}, {QStringLiteral("baud"), 57600}}), started,
        expectedEvent(
            "lost",
            {{QStringLiteral("port"), link}, {QStringLiteral("waiting"), reconnect}, {QStringLiteral("picture"), 1}})};
    if (reconnect)
        // The cut picture is dropped, so the next one has its number.
        expected << expectedEvent("back", {{QStringLiteral("port"), link}}) << started
                 << expectedEvent("saved", {{QStringLiteral("picture"), 1}});
    expected << expectedEvent("ended",
                              {{QStringLiteral("status"), reconnect ? 0 : 1},
                               {QStringLiteral("pictures"), reconnect ? 1 : 0},
                               {QStringLiteral("saved"), reconnect ? 1 : 0},
                               {QStringLiteral("not_saved"), 0}});
    QVERIFY2(events == expected, qPrintable(describe(events) + QStringLiteral("\n---\n") + describe(expected)));
}

void TestCapture::picturesFolderMadeWhenMissing()
{
    // A new account: no pictures folder yet, and no user-dirs.dirs naming one.
    const QString home = m_work.filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(home));
    const QString recording = m_work.filePath(QStringLiteral("for-pictures.bin"));
    QVERIFY(writeFile(recording, SyncWord + "DEVICE\r" + fullHeader(1) + patternLines(1)));

    Running capture;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.remove(QStringLiteral("XDG_CONFIG_HOME"));
    capture.process.setProcessEnvironment(env);
    capture.process.setChildProcessModifier([] { ::umask(027); });
    QVERIFY(capture.start(QStringLiteral("lumidex-capture"),
                          {QStringLiteral("--input"), recording, QStringLiteral("--pictures")}));
    QVERIFY(capture.finish());
    QVERIFY2(capture.process.exitCode() == 0, qPrintable(capture.errors()));
    const QString pictures = home + QStringLiteral("/Pictures");
    QCOMPARE(QFileInfo(pictures).permissions() & 0x7777,
             QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser
                 | QFile::ExeUser | QFile::ReadGroup | QFile::ExeGroup);
    verifyPictures(capture.lines(), {{fullHeader(1), patternLines(1)}}, pictures);

    // A folder the user names is never made.
    const QString named = m_work.filePath(QStringLiteral("named-but-missing"));
    Running refused;
    QVERIFY(refused.start(QStringLiteral("lumidex-capture"),
                          {QStringLiteral("--input"), recording, QStringLiteral("--dir"), named}));
    QVERIFY(refused.finish());
    QCOMPARE(refused.process.exitCode(), 1);
    QVERIFY(!QFileInfo::exists(named));
}

QTEST_GUILESS_MAIN(TestCapture)
#include "tst_capture.moc"
