// SPDX-License-Identifier: MIT
// lumidex-capture when the world misbehaves: the disk fills up while it saves, the line
// carries a megabyte of noise full of near misses of the synchronisation string, the program is
// killed outright while it saves, and two of it save into one folder at the same moment.
// Whatever happens, a file in the folder is a whole picture or is not there at all, and no
// picture takes the place of another.
#include "bounds.h"
#include "cannotrun.h"
#include "expectedbitmap.h"
#include "files.h"
#include "filesizelimit.h"
#include "programs.h"
#include "pseudoterminal.h"
#include "receptionfixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <iterator>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

const QString CompleteText = QStringLiteral("受信完了");
const QString WaitingText = QStringLiteral("受信待ち");
const QString StreamSummary = QStringLiteral("153612 = 1:2:3:4:5:6:7:8");
const QByteArray SyncWord = "QORVANT:";

QByteArray expectedFile(int picture)
{
    return ExpectedBitmap::fileFor(Stream::lines(picture, 240));
}

// A running program's standard output, line by line, without an event loop.
class OutputLines
{
public:
    explicit OutputLines(QProcess &process)
        : m_process(process)
    {
    }

    // False once the program has ended without another line, or after the bound.
    bool next(QString &line, int boundMs = ConditionBoundMs)
    {
        const QDeadlineTimer deadline(boundMs);
        for (;;) {
            // The event loop, run while the test writes to the line, may have read some already.
            m_buffer += m_process.readAllStandardOutput();
            const qsizetype end = m_buffer.indexOf('\n');
            if (end >= 0) {
                line = QString::fromUtf8(m_buffer.left(end));
                m_buffer.remove(0, end + 1);
                return true;
            }
            if (m_process.state() == QProcess::NotRunning || deadline.hasExpired())
                return false;
            m_process.waitForReadyRead(int(qBound(qint64(1), deadline.remainingTime(), qint64(100))));
        }
    }

    // The next `count` lines; fewer when the program ends first.
    QStringList take(int count, int boundMs = ConditionBoundMs)
    {
        QStringList lines;
        QString line;
        while (lines.size() < count && next(line, boundMs))
            lines << line;
        return lines;
    }

private:
    QProcess &m_process;
    QByteArray m_buffer;
};

// Where the hunt, matching byte by byte as the receiver does, first completes the
// synchronisation string: the offset just past it, or -1. A byte that breaks a partial match
// is not tried again as a new start.
qsizetype huntEnd(const QByteArray &bytes)
{
    int matched = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes.at(i) != SyncWord.at(matched))
            matched = 0;
        else if (++matched == SyncWord.size())
            return i + 1;
    }
    return -1;
}

// `size` bytes of seeded noise: random runs between near misses of the synchronisation string,
// each near miss after a zero byte that breaks whatever the run had begun to match.
QByteArray noiseFlood(quint32 seed, qsizetype size)
{
    static const QByteArray nearMisses[] = {
        "Q",
        "QORVA",
        "QORVANT",         // the colon missing
        "QQORVANT:",       // the second Q breaks the match and is not a new start
        "QORVANTQORVANT:", // so is the Q after a match of all but the colon
        "QORVANQORVANT",
        "QORVAN\rT:",
        "QORVANT\r",
        "qorvant:",
        "QORVANT;",
    };
    QRandomGenerator random(seed);
    QByteArray noise;
    noise.reserve(size + 4096);
    while (noise.size() < size) {
        QByteArray run(random.bounded(1024), Qt::Uninitialized);
        for (char &byte : run)
            byte = char(random.bounded(256));
        noise += run;
        noise += '\0';
        noise += nearMisses[random.bounded(int(std::size(nearMisses)))];
    }
    noise.truncate(size - 7);
    noise += "QORVANT"; // the picture's own greeting must break this one
    // A random run may complete what a near miss began; such a byte becomes a zero.
    for (qsizetype end; (end = huntEnd(noise)) >= 0;)
        noise[end - 1] = '\0';
    return noise;
}

// The pictures of a recording made by the simulator: each one's 240 lines, as saved files.
QList<QByteArray> expectedFilesOf(const QByteArray &recording)
{
    QList<QByteArray> files;
    qsizetype at = 0;
    while ((at = recording.indexOf(SyncWord, at)) >= 0) {
        const qsizetype header = recording.indexOf('\r', at) + 1;
        if (header <= 0 || header + 12 + ExpectedBitmap::WirePixelBytes > recording.size())
            break;
        files << ExpectedBitmap::fileFor(recording.mid(header + 12, ExpectedBitmap::WirePixelBytes));
        at = header + 12 + ExpectedBitmap::WirePixelBytes;
    }
    return files;
}

// Starts `command` in a user and mount namespace of its own, after the shell commands `setup`,
// which see `setupArguments` as $1, $2, ... The command keeps the process id of the start.
void startInNamespace(QProcess &process, const QString &setup, const QStringList &setupArguments,
                      const QStringList &command)
{
    process.start(QStringLiteral("unshare"),
                  QStringList{QStringLiteral("--user"), QStringLiteral("--map-root-user"), QStringLiteral("--mount"),
                              QStringLiteral("sh"), QStringLiteral("-c"),
                              setup + QStringLiteral(" && shift %1 && exec \"$@\"").arg(setupArguments.size()),
                              QStringLiteral("sh")}
                      + setupArguments + command);
}

// A small file system of its own at $1, `size` big.
QString tmpfsAt(const QString &size)
{
    return QStringLiteral("mount -t tmpfs -o size=%1 tmpfs \"$1\"").arg(size);
}

// No procfs: unnamed temporary files cannot be linked in without it, so the program writes
// through named ones, as on a file system without unnamed files (FAT, most network ones).
const QString NoProcfs = QStringLiteral("mount -t tmpfs -o size=64k none /proc");

bool namespacesAvailable(const QString &scratch)
{
    if (QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty())
        return false;
    QProcess probe;
    startInNamespace(probe, tmpfsAt(QStringLiteral("64k")) + QStringLiteral(" && ") + NoProcfs, {scratch},
                     {QStringLiteral("true")});
    return probe.waitForFinished(ConditionBoundMs) && probe.exitStatus() == QProcess::NormalExit
        && probe.exitCode() == 0;
}

// faketime, where it can move the programs' clock: its preloaded library and the address
// sanitizer's runtime do not go together.
QString fakeTime()
{
#ifdef __SANITIZE_ADDRESS__
    return {};
#else
    return QStandardPaths::findExecutable(QStringLiteral("faketime"));
#endif
}

void endProcess(QProcess &process)
{
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(ConditionBoundMs);
    }
}

} // namespace

class TestCaptureFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void diskFullThenRoomAgain_data();
    void diskFullThenRoomAgain();
    void diskFillsWhilePicturesPourIn();
    void pictureAfterNoiseFlood_data();
    void pictureAfterNoiseFlood();
    void killedWhileSaving_data();
    void killedWhileSaving();
    void twoCapturesOneFolder_data();
    void twoCapturesOneFolder();
    void recordingIntoFullDisk();
    void addressSpaceLimit_data();
    void addressSpaceLimit();
    void frozenClockUnderFaketime();

private:
    QString freshFolder(const QString &name);

    QTemporaryDir m_work;
    bool m_namespaces = false;
};

void TestCaptureFaults::initTestCase()
{
    QVERIFY(m_work.isValid());
    QVERIFY(QFileInfo::exists(builtProgram(QStringLiteral("lumidex-capture"))));
    m_namespaces = namespacesAvailable(freshFolder(QStringLiteral("probe")));
}

QString TestCaptureFaults::freshFolder(const QString &name)
{
    const QString folder = m_work.filePath(name);
    if (!QDir().mkpath(folder))
        qFatal("cannot make %s", qPrintable(folder));
    return folder;
}

void TestCaptureFaults::diskFullThenRoomAgain_data()
{
    QTest::addColumn<bool>("fullFileSystem");
    QTest::addColumn<bool>("namedTemporaries"); // no procfs: the save writes a named temporary file
    // Writes past the limit come back short, for root as well.
    QTest::newRow("file size limit") << false << false;
    // A small tmpfs of the program's own, filled up by the test.
    QTest::newRow("full file system") << true << false;
    // The failed save must remove its temporary file: nothing else would for a minute.
    QTest::newRow("file size limit, named temporary files") << false << true;
    QTest::newRow("full file system, named temporary files") << true << true;
}

void TestCaptureFaults::diskFullThenRoomAgain()
{
    QFETCH(bool, fullFileSystem);
    QFETCH(bool, namedTemporaries);
    if ((fullFileSystem || namedTemporaries) && !m_namespaces)
        CANNOT_RUN("no user namespaces for a file system of the program's own");

    const QString folder = freshFolder(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'));
    PseudoTerminal line(PseudoTerminal::PacketMode);
    QVERIFY(line.isOpen());
    const QStringList command{builtProgram(QStringLiteral("lumidex-capture")),
                              QStringLiteral("--port"),
                              line.slavePath(),
                              QStringLiteral("--baud"),
                              QStringLiteral("115200"),
                              QStringLiteral("--dir"),
                              folder};
    constexpr rlim_t PixelRoom = 40000;
    QProcess capture;
    if (fullFileSystem) {
        startInNamespace(capture,
                         tmpfsAt(QStringLiteral("512k"))
                             + (namedTemporaries ? QStringLiteral(" && ") + NoProcfs : QString()),
                         {folder}, command);
    } else {
        // The limit binds the program alone, and its signal keeps the default action: a write
        // that runs into the limit, the recording's too, must not end the program.
        capture.setChildProcessModifier([] { lowerFileSizeLimit(54 + PixelRoom); });
        const QStringList recorded = command
            + QStringList{QStringLiteral("--record"),
                          m_work.filePath(QStringLiteral("limited-%1.rec").arg(namedTemporaries))};
        if (namedTemporaries)
            startInNamespace(capture, NoProcfs, {}, recorded);
        else
            capture.start(recorded.first(), recorded.mid(1));
    }
    QVERIFY(capture.waitForStarted(ConditionBoundMs));
    const auto cleanup = qScopeGuard([&] { endProcess(capture); });
    QVERIFY2(line.waitForInputFlush(ConditionBoundMs), capture.readAllStandardError().constData());
    OutputLines output(capture);

    // The program's folder as the test sees it: its tmpfs lives in its own mount namespace.
    const QString seen =
        fullFileSystem ? QStringLiteral("/proc/%1/root%2").arg(capture.processId()).arg(folder) : folder;
    const QString ballast = seen + QStringLiteral("/ballast");
    if (fullFileSystem)
        QVERIFY(writeFile(ballast, QByteArray(512 * 1024 - 64 * 1024, 'b')));

    QVERIFY(line.send(Stream::picture(1)));
    const QStringList failed = output.take(3);
    QCOMPARE(failed.size(), 3);
    QCOMPARE(failed.at(0), StreamSummary);
    QCOMPARE(failed.at(1), CompleteText);
    const QRegularExpressionMatch failure =
        QRegularExpression(QStringLiteral("^save error!!(\\d+)$")).match(failed.at(2));
    QVERIFY2(failure.hasMatch(), qPrintable(failed.at(2)));
    const qint64 written = failure.captured(1).toLongLong();
    if (fullFileSystem)
        QVERIFY2(written > 0 && written < FrameStoreBytes, qPrintable(failed.at(2)));
    else
        QCOMPARE(written, qint64(PixelRoom));
    // No partial picture and no temporary file.
    QCOMPARE(entriesIn(seen), fullFileSystem ? QStringList{QStringLiteral("ballast")} : QStringList());

    // Room again.
    if (fullFileSystem) {
        QVERIFY(QFile::remove(ballast));
    } else {
        rlimit limit{};
        QCOMPARE(prlimit(pid_t(capture.processId()), RLIMIT_FSIZE, nullptr, &limit), 0);
        limit.rlim_cur = limit.rlim_max;
        QCOMPARE(prlimit(pid_t(capture.processId()), RLIMIT_FSIZE, &limit, nullptr), 0);
    }
    QVERIFY(line.send(Stream::picture(2)));
    const QStringList saved = output.take(4);
    QCOMPARE(saved.size(), 4);
    QCOMPARE(saved.at(0), StreamSummary);
    QCOMPARE(saved.at(1), CompleteText);
    QCOMPARE(saved.at(3), WaitingText);
    const QString name = QFileInfo(saved.at(2)).fileName();
    QCOMPARE(saved.at(2), QDir(folder).filePath(name));
    QCOMPARE(entriesIn(seen), QStringList{name});
    QVERIFY(readFile(seen + QLatin1Char('/') + name) == expectedFile(2));

    capture.terminate();
    QVERIFY(capture.waitForFinished(ConditionBoundMs));
    QCOMPARE(capture.exitStatus(), QProcess::NormalExit);
    // The run reports that a picture was lost.
    QCOMPARE(capture.exitCode(), 1);
    const QString errors = QString::fromUtf8(capture.readAllStandardError());
    QVERIFY2(errors.contains(QStringLiteral("picture 1 not saved: ") + failed.at(2)), qPrintable(errors));
    if (!fullFileSystem)
        QVERIFY2(errors.contains(QStringLiteral("the recording is incomplete")), qPrintable(errors));
}

void TestCaptureFaults::diskFillsWhilePicturesPourIn()
{
    // The folder fills up while pictures come faster than one file is written: each picture
    // is told once, in order, as saved (whole) or as not saved (on both outputs); no partial
    // file is left.
    if (!m_namespaces)
        CANNOT_RUN("no user namespaces for a file system of the program's own");
    constexpr int Pictures = 10;
    const QString folder = freshFolder(QStringLiteral("fills-up"));
    PseudoTerminal line(PseudoTerminal::PacketMode);
    QVERIFY(line.isOpen());
    QProcess capture;
    // Room for four pictures and part of a fifth.
    startInNamespace(capture, tmpfsAt(QStringLiteral("1m")), {folder},
                     {builtProgram(QStringLiteral("lumidex-capture")), QStringLiteral("--port"), line.slavePath(),
                      QStringLiteral("--baud"), QStringLiteral("115200"), QStringLiteral("--dir"), folder});
    QVERIFY(capture.waitForStarted(ConditionBoundMs));
    const auto cleanup = qScopeGuard([&] { endProcess(capture); });
    QVERIFY2(line.waitForInputFlush(ConditionBoundMs), capture.readAllStandardError().constData());
    QByteArray stream;
    for (int picture = 1; picture <= Pictures; ++picture)
        stream += Stream::picture(picture);
    QVERIFY(line.send(stream));

    OutputLines output(capture);
    const QString seen = QStringLiteral("/proc/%1/root%2").arg(capture.processId()).arg(folder);
    QStringList saved;
    QStringList failures;
    for (int picture = 1; picture <= Pictures; ++picture) {
        const QStringList lines = output.take(3);
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.at(0), StreamSummary);
        QCOMPARE(lines.at(1), CompleteText);
        if (lines.at(2).startsWith(QLatin1Char('/'))) {
            QCOMPARE(output.take(1), QStringList{WaitingText});
            const QString name = QFileInfo(lines.at(2)).fileName();
            QVERIFY2(readFile(seen + QLatin1Char('/') + name) == expectedFile(picture), qPrintable(lines.at(2)));
            saved << name;
        } else {
            QVERIFY2(QRegularExpression(QStringLiteral("^save error!!-?\\d+$")).match(lines.at(2)).hasMatch(),
                     qPrintable(lines.at(2)));
            failures << QStringLiteral("lumidex-capture: picture %1 not saved: %2").arg(picture).arg(lines.at(2));
        }
    }
    qInfo("%d pictures saved, %d not saved", int(saved.size()), int(failures.size()));
    QVERIFY2(saved.size() >= 4 && !failures.isEmpty(), qPrintable(saved.join(QLatin1Char(' '))));
    saved.sort();
    QCOMPARE(entriesIn(seen), saved);

    capture.terminate();
    QVERIFY(capture.waitForFinished(ConditionBoundMs));
    QCOMPARE(capture.exitStatus(), QProcess::NormalExit);
    QCOMPARE(capture.exitCode(), 1);
    const QStringList errors =
        QString::fromUtf8(capture.readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(errors, failures);
}

void TestCaptureFaults::pictureAfterNoiseFlood_data()
{
    QTest::addColumn<bool>("overPty");
    QTest::newRow("recording") << false;
    QTest::newRow("pseudo-terminal") << true;
}

void TestCaptureFaults::pictureAfterNoiseFlood()
{
    QFETCH(bool, overPty);

    const QByteArray noise = noiseFlood(20240611, 1024 * 1024);
    QCOMPARE(noise.size(), 1024 * 1024);
    QCOMPARE(huntEnd(noise), -1);
    QVERIFY(noise.count("QORVA") > 1000);
    const QByteArray stream = noise + Stream::picture(7);
    QCOMPARE(huntEnd(stream), noise.size() + Stream::greeting().indexOf(':') + 1);

    const QString folder = freshFolder(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'));
    const QString recording = m_work.filePath(QStringLiteral("noise-%1.bin").arg(overPty));
    PseudoTerminal line(PseudoTerminal::PacketMode);
    QProcess capture;
    if (overPty) {
        QVERIFY(line.isOpen());
        capture.start(builtProgram(QStringLiteral("lumidex-capture")),
                      {QStringLiteral("--port"), line.slavePath(), QStringLiteral("--baud"), QStringLiteral("115200"),
                       QStringLiteral("--count"), QStringLiteral("1"), QStringLiteral("--dir"), folder,
                       QStringLiteral("--record"), recording});
        QVERIFY(capture.waitForStarted(ConditionBoundMs));
        QVERIFY2(line.waitForInputFlush(ConditionBoundMs), capture.readAllStandardError().constData());
        QVERIFY(line.send(stream));
    } else {
        QVERIFY(writeFile(recording, stream));
        capture.start(builtProgram(QStringLiteral("lumidex-capture")),
                      {QStringLiteral("--input"), recording, QStringLiteral("--dir"), folder});
    }
    const auto cleanup = qScopeGuard([&] { endProcess(capture); });
    QVERIFY(capture.waitForFinished(3 * ConditionBoundMs));
    QCOMPARE(capture.exitStatus(), QProcess::NormalExit);
    QCOMPARE(capture.exitCode(), 0);

    OutputLines output(capture);
    const QStringList lines = output.take(100);
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines.at(0), StreamSummary);
    QCOMPARE(lines.at(1), CompleteText);
    QCOMPARE(lines.at(3), WaitingText);
    const QStringList files = entriesIn(folder);
    QCOMPARE(files.size(), 1);
    QCOMPARE(lines.at(2), QDir(folder).filePath(files.first()));
    QVERIFY(readFile(QDir(folder).filePath(files.first())) == expectedFile(7));
    // Every byte went through the receiver: none was lost to the opening of the port.
    if (overPty) {
        QVERIFY(readFile(recording) == stream);
        QCOMPARE(line.received(), QByteArray("OK\r"));
    }
}

void TestCaptureFaults::killedWhileSaving_data()
{
    QTest::addColumn<bool>("namedTemporaries");
    QTest::addColumn<quint32>("seed");
    QTest::newRow("unnamed temporary files") << false << 1904u;
    QTest::newRow("no procfs, named temporary files") << true << 1905u;
}

void TestCaptureFaults::killedWhileSaving()
{
    QFETCH(bool, namedTemporaries);
    QFETCH(quint32, seed);
    if (namedTemporaries && !m_namespaces)
        CANNOT_RUN("no user namespaces to run without procfs");
    if (!QFileInfo::exists(builtProgram(QStringLiteral("lumidex-sim"))))
        CANNOT_RUN("the simulator is not built");

    constexpr int Pictures = 20;
    const QString recording = m_work.filePath(QStringLiteral("twenty.bin"));
    if (!QFileInfo::exists(recording)) {
        QCOMPARE(QProcess::execute(
                     builtProgram(QStringLiteral("lumidex-sim")),
                     {QStringLiteral("--output"), recording, QStringLiteral("--count"), QString::number(Pictures)}),
                 0);
    }
    const QList<QByteArray> expected = expectedFilesOf(readFile(recording));
    QCOMPARE(expected.size(), Pictures);

    QRandomGenerator random(seed);
    QStringList leftovers;
    QStringList leftoverPaths;
    int killedInASave = 0;
    constexpr int Rounds = 30;
    for (int round = 0; round < Rounds; ++round) {
        const QString folder = freshFolder(QStringLiteral("killed-%1-%2").arg(namedTemporaries).arg(round));
        const QStringList command{builtProgram(QStringLiteral("lumidex-capture")), QStringLiteral("--input"), recording,
                                  QStringLiteral("--dir"), folder};
        QProcess capture;
        if (namedTemporaries)
            startInNamespace(capture, NoProcfs, {}, command);
        else
            capture.start(command.first(), command.mid(1));
        QVERIFY(capture.waitForStarted(ConditionBoundMs));

        // The kill comes a little after the completion of a chosen picture, while its file or
        // one of the next is being written.
        const int picture = int(random.bounded(1, Pictures + 1));
        const auto delay = std::chrono::microseconds(random.bounded(1500));
        OutputLines output(capture);
        QStringList reported; // files the program said it saved
        int completed = 0;
        QString text;
        while (completed < picture && output.next(text, 60000)) {
            if (text == CompleteText)
                ++completed;
            else if (text.startsWith(QLatin1Char('/')))
                reported << text;
        }
        QVERIFY2(completed == picture, qPrintable(QString::fromUtf8(capture.readAllStandardError())));
        // Every picture before the chosen one was saved.
        QCOMPARE(reported.size(), completed - 1);
        std::this_thread::sleep_for(delay);
        ::kill(pid_t(capture.processId()), SIGKILL);
        QVERIFY(capture.waitForFinished(ConditionBoundMs));

        int whole = 0;
        for (const QFileInfo &entry :
             QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            if (!entry.fileName().endsWith(QLatin1String(".BMP"))) {
                leftovers
                    << QStringLiteral("round %1: %2, %3 bytes").arg(round).arg(entry.fileName()).arg(entry.size());
                leftoverPaths << entry.filePath();
                continue;
            }
            QVERIFY2(
                entry.size() == ExpectedBitmap::FileBytes,
                qPrintable(
                    QStringLiteral("round %1: %2 has %3 bytes").arg(round).arg(entry.fileName()).arg(entry.size())));
            QVERIFY2(expected.contains(readFile(entry.filePath())), qPrintable(entry.fileName()));
            ++whole;
        }
        for (const QString &path : std::as_const(reported))
            QVERIFY2(QFileInfo(path).size() == ExpectedBitmap::FileBytes, qPrintable(path));
        if (whole < completed)
            ++killedInASave;
    }
    qInfo("%d of %d rounds were killed before the file of a completed picture was in place; %d files left over",
          killedInASave, Rounds, int(leftovers.size()));
    for (const QString &leftover : std::as_const(leftovers))
        qInfo("left over in %s", qPrintable(leftover));
    // Unnamed temporary files vanish with the process that was killed.
    if (!namedTemporaries)
        QVERIFY2(leftovers.isEmpty(), qPrintable(leftovers.join(QLatin1Char('\n'))));
    // A named one stays until a later save into the folder finds it a minute old, and not
    // before: a younger one may belong to a save of another process under way. The later
    // saves run on a clock the test moves (faketime); without it, the leftovers are made old.
    const QString faketime = fakeTime();
    const auto saveLater = [&](const QString &folder, bool aMinuteOn) {
        QProcess later;
        QStringList command{builtProgram(QStringLiteral("lumidex-capture")), QStringLiteral("--input"), recording,
                            QStringLiteral("--dir"), folder};
        if (aMinuteOn)
            command = QStringList{faketime, QStringLiteral("-f"), QStringLiteral("+61s")} + command;
        later.start(command.first(), command.mid(1));
        return later.waitForFinished(ConditionBoundMs) && later.exitStatus() == QProcess::NormalExit
            && later.exitCode() == 0;
    };
    for (const QString &path : std::as_const(leftoverPaths)) {
        const QString folder = QFileInfo(path).path();
        if (!QFileInfo::exists(path))
            continue; // removed by the later save of another leftover's folder
        QVERIFY(saveLater(folder, false));
        QVERIFY2(QFileInfo::exists(path), qPrintable(path));
        if (faketime.isEmpty()) {
            // Every leftover of the folder: saves written side by side may have left more than one.
            const timespec aMinuteAgo[2] = {{std::time(nullptr) - 61, 0}, {std::time(nullptr) - 61, 0}};
            for (const QString &other : std::as_const(leftoverPaths))
                if (QFileInfo(other).path() == folder && QFileInfo::exists(other))
                    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(other).constData(), aMinuteAgo, 0), 0);
        }
        QVERIFY(saveLater(folder, !faketime.isEmpty()));
        QVERIFY2(!QFileInfo::exists(path), qPrintable(path));
        for (const QString &name : entriesIn(folder))
            QVERIFY2(name.endsWith(QLatin1String(".BMP")), qPrintable(name));
    }
}

void TestCaptureFaults::twoCapturesOneFolder_data()
{
    QTest::addColumn<bool>("namedTemporaries");
    QTest::newRow("unnamed temporary files") << false;
    QTest::newRow("no procfs, named temporary files") << true;
}

void TestCaptureFaults::twoCapturesOneFolder()
{
    QFETCH(bool, namedTemporaries);
    if (namedTemporaries && !m_namespaces)
        CANNOT_RUN("no user namespaces to run without procfs");
    if (!QFileInfo::exists(builtProgram(QStringLiteral("lumidex-sim"))))
        CANNOT_RUN("the simulator is not built");

    constexpr int Pictures = 100;
    const QString recording = m_work.filePath(QStringLiteral("hundred.bin"));
    if (!QFileInfo::exists(recording)) {
        QCOMPARE(QProcess::execute(
                     builtProgram(QStringLiteral("lumidex-sim")),
                     {QStringLiteral("--output"), recording, QStringLiteral("--count"), QString::number(Pictures)}),
                 0);
    }
    const QByteArray stream = readFile(recording);
    const QList<QByteArray> expected = expectedFilesOf(stream);
    QCOMPARE(expected.size(), Pictures);

    // Both read the recording from standard input and start once all of it is there, so the
    // two replay into the folder at the same moment; within a second, they want the same names.
    const QString folder = freshFolder(QStringLiteral("two-%1").arg(namedTemporaries));
    const QStringList command{builtProgram(QStringLiteral("lumidex-capture")), QStringLiteral("--input"),
                              QStringLiteral("-"), QStringLiteral("--dir"), folder};
    QProcess captures[2];
    for (QProcess &capture : captures) {
        if (namedTemporaries)
            startInNamespace(capture, NoProcfs, {}, command);
        else
            capture.start(command.first(), command.mid(1));
        QVERIFY(capture.waitForStarted(ConditionBoundMs));
    }
    const auto cleanup = qScopeGuard([&] {
        for (QProcess &capture : captures)
            endProcess(capture);
    });
    // Each process's wait serves only its own pipes: feed both in turn, then end both inputs.
    for (QProcess &capture : captures)
        capture.write(stream);
    while (captures[0].bytesToWrite() > 0 || captures[1].bytesToWrite() > 0) {
        for (QProcess &capture : captures) {
            if (capture.bytesToWrite() > 0)
                QVERIFY(capture.waitForBytesWritten(ConditionBoundMs));
        }
    }
    for (QProcess &capture : captures)
        capture.closeWriteChannel();

    QStringList allReported;
    for (QProcess &capture : captures) {
        OutputLines output(capture);
        QStringList reported;
        QString line;
        while (output.next(line, 60000)) {
            if (line.startsWith(QLatin1Char('/')))
                reported << line;
        }
        QVERIFY(capture.state() == QProcess::NotRunning || capture.waitForFinished(ConditionBoundMs));
        QCOMPARE(capture.exitStatus(), QProcess::NormalExit);
#ifdef __SANITIZE_ADDRESS__
        // The leak check at the end reads /proc (its options too), and there is none.
        if (!namedTemporaries)
#endif
            QVERIFY2(capture.exitCode() == 0, capture.readAllStandardError().constData());
        QCOMPARE(reported.size(), Pictures);
        // Each report names the file of that picture, whole; no other process's picture.
        for (int picture = 0; picture < Pictures; ++picture)
            QVERIFY2(readFile(reported.at(picture)) == expected.at(picture), qPrintable(reported.at(picture)));
        allReported += reported;
    }
    allReported.removeDuplicates();
    QCOMPARE(allReported.size(), 2 * Pictures);
    QCOMPARE(entriesIn(folder).size(), 2 * Pictures);
}

void TestCaptureFaults::recordingIntoFullDisk()
{
    if (!m_namespaces)
        CANNOT_RUN("no user namespaces for a file system of the program's own");
    // The recording goes to a small disk of its own that fills in the first picture; the
    // pictures go elsewhere and are all saved.
    const QString disk = freshFolder(QStringLiteral("recording-disk"));
    const QString folder = freshFolder(QStringLiteral("recording-pictures"));
    const QString recording = disk + QStringLiteral("/session.rec");
    PseudoTerminal line(PseudoTerminal::PacketMode);
    QVERIFY(line.isOpen());
    QProcess capture;
    startInNamespace(capture, tmpfsAt(QStringLiteral("64k")), {disk},
                     {builtProgram(QStringLiteral("lumidex-capture")), QStringLiteral("--port"), line.slavePath(),
                      QStringLiteral("--baud"), QStringLiteral("115200"), QStringLiteral("--dir"), folder,
                      QStringLiteral("--record"), recording});
    QVERIFY(capture.waitForStarted(ConditionBoundMs));
    const auto cleanup = qScopeGuard([&] { endProcess(capture); });
    QVERIFY2(line.waitForInputFlush(ConditionBoundMs), capture.readAllStandardError().constData());
    OutputLines output(capture);

    const QString reason =
        QStringLiteral("lumidex-capture: the recording stops here: %1: No space left on device\n").arg(recording);
    QString errors;
    for (int picture = 1; picture <= 3; ++picture) {
        QVERIFY(line.send(Stream::picture(picture)));
        const QStringList saved = output.take(4);
        QCOMPARE(saved.size(), 4);
        QCOMPARE(saved.at(1), CompleteText);
        QVERIFY2(readFile(saved.at(2)) == expectedFile(picture), qPrintable(saved.at(2)));
        QCOMPARE(saved.at(3), WaitingText);
        // Said when it happened, while the run goes on.
        QVERIFY(QTest::qWaitFor(
            [&] {
                errors += QString::fromUtf8(capture.readAllStandardError());
                return errors.contains(reason);
            },
            ConditionBoundMs));
    }
    // What the disk took is the start of what came in.
    const QByteArray recorded = readFile(QStringLiteral("/proc/%1/root%2").arg(capture.processId()).arg(recording));
    QVERIFY(recorded.size() > 0 && Stream::picture(1).startsWith(recorded));

    capture.terminate();
    QVERIFY(capture.waitForFinished(ConditionBoundMs));
    QCOMPARE(capture.exitStatus(), QProcess::NormalExit);
    QCOMPARE(capture.exitCode(), 1);
    errors += QString::fromUtf8(capture.readAllStandardError());
    QCOMPARE(errors.count(QStringLiteral("No space left on device")), 1);
    QVERIFY2(!errors.contains(QStringLiteral("Unknown error")), qPrintable(errors));
    QVERIFY2(errors.contains(QStringLiteral("the recording is incomplete")), qPrintable(errors));
}

void TestCaptureFaults::addressSpaceLimit_data()
{
    QTest::addColumn<int>("mebibytes");
    // Between the limit at which the program cannot start at all and the one at which the
    // save threads and the frame copies all fit.
    for (const int mebibytes : {72, 74, 76, 78, 80, 82, 84, 86, 88, 90})
        QTest::addRow("%d MiB", mebibytes) << mebibytes;
}

void TestCaptureFaults::addressSpaceLimit()
{
#ifdef __SANITIZE_ADDRESS__
    QSKIP("the address sanitizer reserves terabytes of address space");
#endif
    QFETCH(int, mebibytes);
    constexpr int Pictures = 12;
    const QString recording = m_work.filePath(QStringLiteral("twelve.bin"));
    if (!QFileInfo::exists(recording)) {
        QByteArray stream;
        for (int picture = 1; picture <= Pictures; ++picture)
            stream += Stream::picture(picture);
        QVERIFY(writeFile(recording, stream));
    }
    const QString folder = freshFolder(QStringLiteral("limit-%1").arg(mebibytes));
    QProcess capture;
    // The limit binds the program alone.
    capture.setChildProcessModifier([mebibytes] {
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = rlim_t(mebibytes) << 20;
        ::setrlimit(RLIMIT_AS, &limit);
    });
    capture.start(builtProgram(QStringLiteral("lumidex-capture")),
                  {QStringLiteral("--json"), QStringLiteral("--input"), recording, QStringLiteral("--dir"), folder});
    QVERIFY(capture.waitForStarted(ConditionBoundMs));
    const auto cleanup = qScopeGuard([&] { endProcess(capture); });
    QVERIFY(capture.waitForFinished(2 * ConditionBoundMs));
    const QString errors = QString::fromUtf8(capture.readAllStandardError());
    QVERIFY2(capture.exitStatus() == QProcess::NormalExit, qPrintable(errors));
    QVERIFY2(!errors.contains(QStringLiteral("terminate")), qPrintable(errors));
    // Every file is reported, as the picture it holds, and whole; a picture is told once, as
    // saved or as not saved. Under the limit any picture may fail and a later one succeed.
    QStringList reported;
    QSet<qint64> told;
    for (const QByteArray &line : capture.readAllStandardOutput().split('\n')) {
        if (line.isEmpty())
            continue;
        const QJsonObject event = QJsonDocument::fromJson(line).object();
        const QString name = event.value(QLatin1String("event")).toString();
        QVERIFY2(!name.isEmpty(), line.constData());
        if (name != QLatin1String("saved") && name != QLatin1String("not-saved"))
            continue;
        const qint64 picture = event.value(QLatin1String("picture")).toInteger();
        QVERIFY2(picture >= 1 && picture <= Pictures && !told.contains(picture), line.constData());
        told.insert(picture);
        if (name == QLatin1String("saved")) {
            const QString path = event.value(QLatin1String("path")).toString();
            QVERIFY2(readFile(path) == expectedFile(int(picture)), line.constData());
            reported << QFileInfo(path).canonicalFilePath();
        }
    }
    QStringList files = entriesIn(folder);
    for (QString &file : files)
        file = QFileInfo(QDir(folder).filePath(file)).canonicalFilePath();
    reported.sort();
    files.sort();
    QCOMPARE(reported, files);
    if (reported.size() < Pictures) {
        QCOMPARE(capture.exitCode(), 1);
        QVERIFY2(errors.contains(QStringLiteral("memory")) || errors.contains(QStringLiteral("not saved")),
                 qPrintable(errors));
    } else {
        QVERIFY2(capture.exitCode() == 0, qPrintable(errors));
    }
}

void TestCaptureFaults::frozenClockUnderFaketime()
{
#ifdef __SANITIZE_ADDRESS__
    QSKIP("faketime's library does not load beside the address sanitizer");
#endif
    const QString faketime = fakeTime();
    if (faketime.isEmpty())
        CANNOT_RUN("needs faketime (./test.sh installs it)");
    // The clock stands at one second, and a run of that second left the names up to _99990.
    constexpr int Pictures = 30;
    constexpr int Taken = 99990;
    const QString folder = freshFolder(QStringLiteral("frozen"));
    for (int variant = 1; variant <= Taken; ++variant) {
        const QString name =
            variant == 1 ? QStringLiteral("6CPD0509.BMP") : QStringLiteral("6CPD0509_%1.BMP").arg(variant);
        const int fd = ::open(QFile::encodeName(folder + QLatin1Char('/') + name).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
    }
    const QString recording = m_work.filePath(QStringLiteral("thirty.bin"));
    QByteArray stream;
    for (int picture = 1; picture <= Pictures; ++picture)
        stream += Stream::picture(picture);
    QVERIFY(writeFile(recording, stream));

    QProcess capture;
    capture.start(faketime,
                  {QStringLiteral("-f"), QStringLiteral("2026-12-25 13:05:09"),
                   builtProgram(QStringLiteral("lumidex-capture")), QStringLiteral("--input"), recording,
                   QStringLiteral("--dir"), folder});
    QVERIFY(capture.waitForStarted(ConditionBoundMs));
    const auto cleanup = qScopeGuard([&] { endProcess(capture); });
    QVERIFY(capture.waitForFinished(2 * ConditionBoundMs));
    const QString errors = QString::fromUtf8(capture.readAllStandardError());
    QCOMPARE(capture.exitStatus(), QProcess::NormalExit);
    QCOMPARE(capture.exitCode(), 1);
    QStringList reported;
    for (const QString &text : QString::fromUtf8(capture.readAllStandardOutput()).split(QLatin1Char('\n')))
        if (text.startsWith(QLatin1Char('/')))
            reported << text;
    // The last ten names, in picture order; then the failure in words, for each picture left.
    QCOMPARE(reported.size(), 10);
    for (int picture = 1; picture <= 10; ++picture) {
        QCOMPARE(reported.at(picture - 1), QStringLiteral("%1/6CPD0509_%2.BMP").arg(folder).arg(Taken + picture));
        QVERIFY(readFile(reported.at(picture - 1)) == expectedFile(picture));
    }
    for (int picture = 11; picture <= Pictures; ++picture) {
        const QString said = QStringLiteral("picture %1 not saved: save error!!-1 (no free name: 6CPD0509.BMP to "
                                            "6CPD0509_100000.BMP are all taken)")
                                 .arg(picture);
        QVERIFY2(errors.contains(said), qPrintable(errors));
    }
    QCOMPARE(entriesIn(folder).size(), Taken + 10);
}

QTEST_GUILESS_MAIN(TestCaptureFaults)
#include "tst_capturefaults.moc"
