// lumidex-capture as a user runs it: replaying recordings, receiving from the simulator over
// a pseudo-terminal, refusing bad command lines, and ending cleanly on a signal or a lost line.
#include "expectedbitmap.h"
#include "../common/files.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <csignal>

namespace {

const QString CompleteText = QStringLiteral("受信完了");
const QString WaitingText = QStringLiteral("受信待ち");
const QByteArray SyncWord = "QORVANT:";

QString program(const QString &name)
{
    return QStringLiteral(LUMIDEX_BIN_DIR "/bin/") + name;
}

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
        process.start(program(name), arguments);
        return process.waitForStarted(5000);
    }

    // Waits for a line of standard output that `accept` takes; false after the bound.
    template<typename Accept>
    bool waitForLine(Accept accept, QString *line = nullptr, int boundMs = 20000)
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
    void receivesOverPseudoTerminal();
    void refusesBadCommandLines_data();
    void refusesBadCommandLines();
    void stopSignalEndsCleanly_data();
    void stopSignalEndsCleanly();
    void lostLineEndsWithFailure();

private:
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
    QVERIFY(QFileInfo::exists(program(QStringLiteral("lumidex-capture"))));
}

void TestCapture::requireSimulator()
{
    if (!QFileInfo::exists(program(QStringLiteral("lumidex-sim"))))
        QSKIP("the simulator is not built");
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
    QCOMPARE(QProcess::execute(program(QStringLiteral("lumidex-sim")),
                               {QStringLiteral("--output"), recording, QStringLiteral("--count"), QStringLiteral("10")}),
             0);
    const QByteArray bytes = readFile(recording);
    const QList<WirePicture> pictures = picturesIn(bytes);
    QCOMPARE(pictures.size(), 10);

    Running capture;
    if (fromStdin && !throughPipe)
        capture.process.setStandardInputFile(recording);
    QVERIFY(capture.start(QStringLiteral("lumidex-capture"),
                          {QStringLiteral("--input"), fromStdin ? QStringLiteral("-") : recording,
                           QStringLiteral("--dir"), m_pictures}));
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

    const QByteArray greeting = SyncWord + "DEVICE\r";
    const QByteArray first = greeting + fullHeader(1) + patternLines(1);
    const QByteArray second = greeting + fullHeader(2) + patternLines(2);
    QTest::newRow("empty") << QByteArray() << 0;
    QTest::newRow("noise only") << QByteArray("QORVAN\r\n\x00\xff", 10) << 0;
    QTest::newRow("noise, two pictures") << QByteArray("\x13\x11QQORVANT:") + first + second << 2;
    QTest::newRow("picture, half a picture") << first + (greeting + fullHeader(2) + patternLines(2)).left(80000) << 1;
    QTest::newRow("picture, greeting without its line end") << first + SyncWord + "DEV" << 1;
}

void TestCapture::replayEndsWithTheRecording()
{
    QFETCH(QByteArray, stream);
    QFETCH(int, complete);
    const QString recording = m_work.filePath(QStringLiteral("made.bin"));
    QVERIFY(writeFile(recording, stream));
    const QList<WirePicture> pictures = picturesIn(stream);
    QCOMPARE(pictures.size(), complete);

    Running capture;
    QVERIFY(capture.start(QStringLiteral("lumidex-capture"),
                          {QStringLiteral("--input"), recording, QStringLiteral("--dir"), m_pictures}));
    QVERIFY(capture.finish());
    QCOMPARE(capture.process.exitCode(), 0);
    // A picture cut off by the end of the recording shows its header and is not saved.
    QStringList lines = capture.lines();
    if (lines.size() == 4 * complete + 1)
        QVERIFY(lines.takeLast().startsWith(QLatin1String("153612 = 2:")));
    verifyPictures(lines, pictures, m_pictures);
}

void TestCapture::receivesOverPseudoTerminal()
{
    requireSimulator();
    const QString expectedStream = m_work.filePath(QStringLiteral("expected.bin"));
    QCOMPARE(QProcess::execute(program(QStringLiteral("lumidex-sim")),
                               {QStringLiteral("--output"), expectedStream, QStringLiteral("--count"), QStringLiteral("2")}),
             0);
    const QList<WirePicture> pictures = picturesIn(readFile(expectedStream));
    QCOMPARE(pictures.size(), 2);

    Running sim;
    QVERIFY(sim.start(QStringLiteral("lumidex-sim"), {QStringLiteral("--pty"), QStringLiteral("--count"), QStringLiteral("2")}));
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
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--port"), missing, QStringLiteral("--colour")}
                                    << 2 << QStringLiteral("usage:");
    QTest::newRow("bad rate") << QStringList{QStringLiteral("--port"), missing, QStringLiteral("--baud"), QStringLiteral("14400")}
                              << 2 << QStringLiteral("14400");
    QTest::newRow("rate not a number") << QStringList{QStringLiteral("--port"), missing, QStringLiteral("--baud"), QStringLiteral("fast")}
                                       << 2 << QStringLiteral("usage:");
    QTest::newRow("missing argument") << QStringList{QStringLiteral("--port")} << 2 << QStringLiteral("usage:");
    QTest::newRow("no source") << QStringList{QStringLiteral("--dir"), QStringLiteral(".")} << 2 << QStringLiteral("usage:");
    QTest::newRow("both sources") << QStringList{QStringLiteral("--port"), missing, QStringLiteral("--input"), QStringLiteral("-")}
                                  << 2 << QStringLiteral("usage:");
    QTest::newRow("bad count") << QStringList{QStringLiteral("--port"), missing, QStringLiteral("--count"), QStringLiteral("0")}
                               << 2 << QStringLiteral("usage:");
    QTest::newRow("stray argument") << QStringList{QStringLiteral("--port"), missing, QStringLiteral("extra")}
                                    << 2 << QStringLiteral("usage:");
    QTest::newRow("missing folder") << QStringList{QStringLiteral("--port"), missing, QStringLiteral("--dir"), QStringLiteral("/nonexistent/lumidex")}
                                    << 1 << QStringLiteral("no such folder");
    // Not even root may create files there, so the check must try rather than read permission bits.
    QTest::newRow("folder not writable") << QStringList{QStringLiteral("--port"), missing, QStringLiteral("--dir"), QStringLiteral("/proc")}
                                         << 1 << QStringLiteral("cannot write");
    QTest::newRow("nonexistent port") << QStringList{QStringLiteral("--port"), missing}
                                      << 1 << QStringLiteral("cannot open %1: no such device").arg(missing);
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

QTEST_GUILESS_MAIN(TestCapture)
#include "tst_capture.moc"
