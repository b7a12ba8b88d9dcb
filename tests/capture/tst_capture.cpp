// SPDX-License-Identifier: MIT
// lumidex-capture as a user runs it: replaying recordings, receiving from the simulator over
// a pseudo-terminal, refusing bad command lines, ending cleanly on a signal or a lost line,
// and telling scripts what happened as JSON events.
#include "bounds.h"
#include "cannotrun.h"
#include "expectedbitmap.h"
#include "fatstick.h"
#include "files.h"
#include "filesizelimit.h"
#include "programs.h"
#include "pseudoterminal.h"
#include "serialdevicelist.h"
#include "syncorder.h"

#include "serialline/bitrates.h"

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
#include <memory>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The second and the fourth of the four lines that a saved picture puts on standard output.
// verifyPictures compares them whole, so they have to be the exact texts the program prints when
// no translation is chosen.
const QString CompleteText = QStringLiteral("受信完了");
const QString WaitingText = QStringLiteral("受信待ち");
// Eight bytes that begin every greeting. The streams made here continue with "DEVICE\r", so a
// greeting is 15 bytes long and the picture's header starts at the sixteenth.
const QByteArray SyncWord = "QORVANT:";

// One picture as it travelled: its header and its 240 lines.
struct WirePicture
{
    // Twelve bytes: a little-endian 32-bit total that counts the header itself, then eight bytes
    // of information, the first of which carries the picture's number in the headers made by
    // fullHeader.
    QByteArray header;
    // The ExpectedBitmap::WirePixelBytes bytes after the header, 153600 in a full picture: 240
    // lines of 640 bytes.
    QByteArray lines;
};

// The full pictures in a byte stream, found the simple way: each synchronisation string,
// the end of its greeting line, then a header announcing a full picture and its lines.
QList<WirePicture> picturesIn(const QByteArray &stream)
{
    // This reader is kept separate from the program under test, so that expected pictures do not
    // come from the code being checked. Anything incomplete ends the search and leaves the
    // pictures found before it; an empty stream gives an empty list.
    QList<WirePicture> pictures;
    qsizetype at = 0;
    // Each search starts where the last picture ended, so a synchronisation string that happens to
    // occur among a picture's pixels is stepped over and not taken for a new greeting.
    while ((at = stream.indexOf(SyncWord, at)) >= 0) {
        // The search for the line end starts after the synchronisation string and takes whatever
        // lies between as the device's name. With noise that ends in a whole synchronisation
        // string, as in "QQORVANT:QORVANT:DEVICE\r", the first one found owns the line, the second
        // counts as part of its text, and the header still begins right after the '\r'.
        const qsizetype lineEnd = stream.indexOf('\r', at + SyncWord.size());
        if (lineEnd < 0)
            break;
        // The header needs all its 12 bytes before the total can be read from it, so the length is
        // tested first. With 5 bytes of a header left, the loop ends here.
        const qsizetype start = lineEnd + 1;
        if (start + 12 > stream.size())
            break;
        const QByteArray header = stream.mid(start, 12);
        // The total is 12 + 153600 = 153612 for a full picture. Any other value ends the search,
        // and so does a total that reaches past the end of the stream, which is how half a picture
        // at the end is left out.
        const qint32 total = qFromLittleEndian<qint32>(header.constData());
        if (total != 12 + ExpectedBitmap::WirePixelBytes || start + total > stream.size())
            break;
        pictures.append({header, stream.mid(start + 12, ExpectedBitmap::WirePixelBytes)});
        // The total counts from the header's first byte, not from the greeting, so adding it to
        // start lands exactly on the byte after the last line.
        at = start + total;
    }
    return pictures;
}

// Builds the line the program prints for a header: the total, then the eight information bytes in
// decimal with colons between them. For fullHeader(2) this gives "153612 = 2:0:0:0:0:0:0:0".
QString summaryOf(const QByteArray &header)
{
    // The cast to quint8 keeps bytes from 128 up positive; a plain char may be signed and would
    // print 200 as -56.
    QStringList info;
    for (int i = 4; i < 12; ++i)
        info << QString::number(quint8(header.at(i)));
    return QString::number(qFromLittleEndian<qint32>(header.constData())) + QStringLiteral(" = ")
        + info.join(QLatin1Char(':'));
}

// A full picture's header with only its number set. The number is a single byte, so the streams
// made here have to stay below 256 pictures to keep their headers distinct; the longest has 24.
QByteArray fullHeader(quint8 number)
{
    // The fill with zeros matters: bytes 5 to 11 are not written below, and summaryOf prints them.
    QByteArray header(12, '\0');
    qToLittleEndian<qint32>(12 + ExpectedBitmap::WirePixelBytes, header.data());
    header[4] = char(number);
    return header;
}

QByteArray patternLines(int seed)
{
    // The buffer is left unset because the loop writes every byte of it. The largest product, for
    // seed 24, is about 153600 * 49 = 7.5 million, far inside an int.
    QByteArray lines(ExpectedBitmap::WirePixelBytes, Qt::Uninitialized);
    for (int i = 0; i < lines.size(); ++i)
        lines[i] = char((i * (seed * 2 + 1) + i / 640 + seed) & 0xFF);
    return lines;
}

// The device comes back when the test plugs it in: a capture that looks often finds it at once.
const QString QuickLooks = QString::number(TestReconnectInterval.count());
// Where the test must see one look end before the next begins.
const QString SpacedLooks = QStringLiteral("200");

// Hidden and system entries are included so that a leftover temporary file with a leading dot is
// counted too. Subfolders are not listed, and a folder that does not exist gives the same empty
// list as an empty one. The order is by name.
QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// A program run in the background whose output lines can be awaited.
class Running
{
public:
    // The default constructor has to be spelled out because the deleted copy constructor
    // suppresses the implicit one. A Running owns a live process, so it is never copied; tests
    // that need several keep them behind unique_ptr.
    Running() = default;
    Running(const Running &) = delete;
    Running &operator=(const Running &) = delete;
    ~Running()
    {
        // A check that fails returns from the test at once, so the program may still be running
        // here. It is killed and waited for before the members go, among them the folder its
        // namespace was built from.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(ConditionBoundMs);
        }
    }

    // Launches one of the built programs, directly or, when `devices` is set, inside a namespace
    // that shows it those devices. The environment, the working folder, the standard input file
    // and the child modifier have to be set on `process` before this call, and `devices` and
    // `deviceLines` filled in. True means the process began, not that the program accepted its
    // arguments.
    bool start(const QString &name, const QStringList &arguments)
    {
        // The direct way matters to tests that send signals: processId() is then the program
        // itself.
        if (!devices) {
            process.start(builtProgram(name), arguments);
            return process.waitForStarted(ConditionBoundMs);
        }
        // A QProcess with no environment of its own reports an empty one, which stands for the
        // test's own environment. It is replaced with the system's here, so that variables such as
        // PATH are not lost once an environment is set explicitly.
        const QProcessEnvironment given = process.processEnvironment();
        process.setProcessEnvironment(
            DevicesMachine::environment(given.isEmpty() ? QProcessEnvironment::systemEnvironment() : given));
        // The wrapper is a command that takes the program and its arguments at its end, so these
        // are appended after the wrapper's own arguments.
        QStringList command = DevicesMachine::wrapper(*devices, m_machineFolder.path(), deviceLines);
        process.start(command.takeFirst(), command + QStringList{builtProgram(name)} + arguments);
        return m_machineFolder.isValid() && process.waitForStarted(ConditionBoundMs);
    }

    // The devices the program finds as the system lists them (DevicesMachine), and the
    // pseudo-terminals their paths lead to; unset: the machine's own.
    std::optional<QList<SerialDevice>> devices;
    // Keyed by the path of a device in `devices`, with the path of the pseudo-terminal behind it
    // as the value. A device without an entry is listed but has no line of the test's to serve it.
    QMap<QString, QString> deviceLines;

    // Waits for a line of standard output that `accept` takes; false after the bound.
    template<typename Accept> bool waitForLine(Accept accept, QString *line = nullptr, int boundMs = ConditionBoundMs)
    {
        // Output comes in pieces that need not end at a line end, so bytes gather in m_out and
        // only whole lines are cut from it. Each line goes into m_lines and is offered to `accept`
        // once: a later wait sees only lines after the one accepted here, and what follows it
        // stays in m_out for that wait or for finish().
        return QTest::qWaitFor(
            [&] {
                // qWaitFor runs the event loop between calls of this function, and that is when
                // QProcess takes in new output. Without the loop the reads here would go on
                // finding nothing.
                m_out += process.readAllStandardOutput();
                qsizetype end;
                while ((end = m_out.indexOf('\n')) >= 0) {
                    const QString text = QString::fromUtf8(m_out.left(end));
                    m_out.remove(0, end + 1);
                    m_lines << text;
                    // `accept` sees the line after it was stored, so lines() holds every line
                    // read, matching or not, and the final checks can still count them all.
                    if (accept(text)) {
                        if (line)
                            *line = text;
                        return true;
                    }
                }
                // An incomplete last line stays in m_out, and the next round continues it.
                return false;
            },
            boundMs);
    }

    // Waits for the program to end, then collects the rest of its output. Tests call it before
    // they look at the exit code and the complete lines(). On a timeout it returns false and
    // leaves m_out as it was; the destructor then kills the program.
    bool finish(int boundMs = ConditionBoundMs)
    {
        if (!process.waitForFinished(boundMs))
            return false;
        // The unread rest is joined to what waitForLine left in m_out, so a line split between the
        // two is put together again. Splitting at '\n' leaves an empty piece after the last line
        // end, which is why empty pieces are dropped; a last line without its line end is kept as
        // a line.
        m_out += process.readAllStandardOutput();
        for (const QByteArray &text : m_out.split('\n'))
            if (!text.isEmpty())
                m_lines << QString::fromUtf8(text);
        m_out.clear();
        return true;
    }

    // Waits until standard error has said `text`; false after the bound.
    bool waitForError(const QString &text)
    {
        // errors() gathers everything said so far, so text that arrived before this call is found
        // at once, and a message split over two reads is found when its second part is in.
        return QTest::qWaitFor([&] { return errors().contains(text); }, ConditionBoundMs);
    }

    // Holds what waitForLine and finish have taken in, so it is complete only after finish().
    [[nodiscard]] QStringList lines() const { return m_lines; }
    // All the program has said on standard error so far.
    [[nodiscard]] QString errors()
    {
        // Reading empties QProcess's buffer, so the text is added to m_errors and the whole is
        // returned. Repeated calls, as in failure messages, therefore lose nothing.
        m_errors += QString::fromUtf8(process.readAllStandardError());
        return m_errors;
    }

    // Open to the tests, which set its environment, working folder and child modifier before
    // start() and signal it afterwards. Its standard output and standard error should be read
    // through this class: bytes read past it would be missing from lines() and errors().
    QProcess process;

private:
    // Standard output not yet cut into lines, as bytes, so that a UTF-8 character split between
    // two reads is decoded only once its line is whole.
    QByteArray m_out;
    // Where the devices' namespace builds its /dev; nothing is written into it here.
    QTemporaryDir m_machineFolder;
    // Standard error from the start of the program, which only grows.
    QString m_errors;
    // The lines of standard output in the order printed, without their line ends.
    QStringList m_lines;
};

// A simulator run with `arguments` plugged in under `link`, as udev links an adapter's line.
bool plugIn(Running &sim, const QStringList &arguments, const QString &link)
{
    // The simulator's first line of output is the path of its pseudo-terminal, so any line is
    // accepted. The steps are chained: the link is made only once the path is known. QFile::link
    // does not replace an existing name, so a test that plugs in again under the same name has to
    // remove the old link first.
    QString line;
    return sim.start(QStringLiteral("lumidex-sim"), arguments)
        && sim.waitForLine([](const QString &) { return true; }, &line) && QFile::link(line, link);
}

// Every picture's lines on standard output, and the files they name hold exactly the pictures.
void verifyPictures(const QStringList &lines, const QList<WirePicture> &pictures, const QString &folder)
{
    QCOMPARE(lines.size(), 4 * pictures.size());
    // The program is expected to print the folder with its links resolved, so the prefix is made
    // from the canonical path. The final slash keeps a neighbour such as "pictures-replayed" from
    // passing as "pictures".
    const QString folderPath = QDir(folder).canonicalPath() + QLatin1Char('/');
    for (qsizetype i = 0; i < pictures.size(); ++i) {
        QCOMPARE(lines.at(4 * i), summaryOf(pictures.at(i).header));
        QCOMPARE(lines.at(4 * i + 1), CompleteText);
        const QString saved = lines.at(4 * i + 2);
        QVERIFY2(QFileInfo(saved).isAbsolute() && saved.startsWith(folderPath), qPrintable(saved));
        // The two files are compared inside QVERIFY2 and not with QCOMPARE, so a failure prints
        // the path and not the bytes of two pictures.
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
    // Events are appended to `events` as they pass. A failed check returns from this function
    // only, with the list half filled, so callers ask QTest::currentTestFailed() before they
    // compare it.
    for (const QString &line : lines) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
        QVERIFY2(error.error == QJsonParseError::NoError && document.isObject(), qPrintable(line));
        QJsonObject event = document.object();
        QVERIFY2(event.value(QLatin1String("event")).isString(), qPrintable(line));
        // Taken out because it differs from run to run; the remaining fields can then be compared
        // with == against fixed objects. A missing time becomes an empty string, which the pattern
        // below rejects.
        const QString timeText = event.take(QLatin1String("time")).toString();
        // RFC 3339, in UTC.
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$"))
                     .match(timeText)
                     .hasMatch(),
                 qPrintable(line));
        const QDateTime time = QDateTime::fromString(timeText, Qt::ISODateWithMs);
        // The clock's own steps aside, the time lies within the run.
        QVERIFY2(time.isValid() && time >= from.addSecs(-1) && time <= to.addSecs(1), qPrintable(line));
        // A file's URI names its path exactly.
        if (event.contains(QLatin1String("path"))) {
            // Every event with a path has to bring a URI too, since a missing one reads as empty
            // and fails the prefix check. The URI is removed, so the expected events need not
            // repeat it.
            const QByteArray uri = event.take(QLatin1String("uri")).toString().toLatin1();
            QVERIFY2(uri.startsWith("file:///"), qPrintable(line));
            QCOMPARE(QByteArray::fromPercentEncoding(uri.mid(int(sizeof "file://") - 1)),
                     QFile::encodeName(event.value(QLatin1String("path")).toString()));
        }
        if (event.value(QLatin1String("event")) == QLatin1String("saved")) {
            // Only a saved event loses its path. A not-saved event keeps it, and its test checks
            // it there.
            const QString path = event.take(QLatin1String("path")).toString();
            // Numbers count from 1 while the list counts from 0. The range is checked before at()
            // is used, because at() must not be given an index outside the list.
            const qsizetype number = event.value(QLatin1String("picture")).toInteger();
            QVERIFY2(number >= 1 && number <= pictures.size(), qPrintable(line));
            QVERIFY2(QFileInfo(path).isAbsolute()
                         && readFile(path) == ExpectedBitmap::fileFor(pictures.at(number - 1).lines),
                     qPrintable(line));
        }
        events << event;
    }
}

// Takes an object built up beforehand, for events whose fields depend on the case, such as
// "ended", which has a reason only when the run failed. The name is added last and would replace
// an "event" field already present.
QJsonObject expectedEvent(const char *name, QJsonObject fields)
{
    fields.insert(QStringLiteral("event"), QLatin1String(name));
    return fields;
}

// Takes the fields as a braced list written at the call, or none at all, and passes them on to the
// overload above.
QJsonObject expectedEvent(const char *name, std::initializer_list<QPair<QString, QJsonValue>> fields = {})
{
    return expectedEvent(name, QJsonObject(fields));
}

QString describe(const QList<QJsonObject> &events)
{
    // One compact object a line, so that expected and received events can be read side by side in
    // a failure message.
    QStringList lines;
    for (const QJsonObject &object : events)
        lines << QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    return lines.join(QLatin1Char('\n'));
}

// faketime's library, which stops the wall clock of the programs it is preloaded into; empty
// where it is not installed.
QString fakeTimeLibrary()
{
    // The folder differs between installations, so the known places are tried in order and the
    // first that exists is taken. The MT library is faketime's build for programs with several
    // threads.
    for (const char *path :
         {"/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1", "/usr/lib/faketime/libfaketimeMT.so.1"})
        if (QFileInfo::exists(QString::fromLatin1(path)))
            return QString::fromLatin1(path);
    return {};
}

// Starts lumidex-capture itself (no wrapper process a signal would reach instead) with its
// wall clock standing at 1996-12-25 13:05:09; its event loop's own clock goes on.
bool startAtStoppedClock(Running &capture, const QString &library, const QStringList &arguments)
{
    // Starts from the whole system environment, because setting one on a QProcess replaces the
    // inherited one; with only these three variables the program would lose HOME and PATH.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_PRELOAD"), library);
    // With the clock standing still every picture falls into the same second, so its file name is
    // known beforehand: 6CPD0509.BMP, made of 6 for 1996, C for month 12, P for day 25, D for hour
    // 13, then minute 05 and second 09.
    env.insert(QStringLiteral("FAKETIME"), QStringLiteral("1996-12-25 13:05:09"));
    // Without this the monotonic clock would stand still too, and timers in the program's event
    // loop would not come due.
    env.insert(QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1"));
    capture.process.setProcessEnvironment(env);
    return capture.start(QStringLiteral("lumidex-capture"), arguments);
}

} // namespace

// QTest calls init() before every test function and every row of its data, so each row gets an
// empty pictures folder, while m_work and the recordings in it last for the whole run. A test that
// reads a file from m_work writes it first itself. Every slot but requireSimulator's callers can
// run without the simulator.
class TestCapture : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every row, not once for the class, which is what makes m_pictures fresh each
    // time.
    void init();

    void replaysSimulatorRecording_data();
    void replaysSimulatorRecording();
    void replayEndsWithTheRecording_data();
    void replayEndsWithTheRecording();
    void savesPngOfTheSamePixels();
    void receivesOverPseudoTerminal();
    void livePicturesOnTheDiskBeforeTold_data();
    void livePicturesOnTheDiskBeforeTold();
    void refusesBadCommandLines_data();
    void refusesBadCommandLines();
    void everyProgramRefusesUnknownOptions_data();
    void everyProgramRefusesUnknownOptions();
    void stopSignalEndsCleanly_data();
    void stopSignalEndsCleanly();
    void stopWhileSavingTellsEverySave_data();
    void stopWhileSavingTellsEverySave();
    void closedOutputCostsNoPicture_data();
    void closedOutputCostsNoPicture();
    void lostLineEndsWithFailure();
    void busyPortNamesItsHolder();
    void wrongBitRateIsTold();
    void noiseIsTold();
    void portListing_data();
    void portListing();
    void autoOpensTheOneAdapter();
    void systemListIsSortedByPath();
    void adapterWithoutPortIsExplained_data();
    void adapterWithoutPortIsExplained();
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
    void endedEventOfAFailedRun_data();
    void endedEventOfAFailedRun();
    void homeFolderInDir();
    void picturesFolderMadeWhenMissing();
    void savesOntoAFatStick();
    void variantsKeepPictureOrder_data();
    void variantsKeepPictureOrder();
    void lostComesAfterTheSavesOfEarlierPictures();
    void failedSaveLeavesItsNameToTheNext_data();
    void failedSaveLeavesItsNameToTheNext();

private:
    // Makes the capture tool take `devices` as the serial devices present.
    void presentDevices(Running &capture, const QList<SerialDevice> &devices);
    // The simulator's first pictures, as it sends them.
    QList<WirePicture> simulatorPictures(int count);
    // To be called before the first use of lumidex-sim in a test.
    void requireSimulator();
    // Starts a paced simulator on a pty and a capture from it; returns once a header arrived.
    bool startPacedCapture(Running &sim, Running &capture, const QStringList &extra);

    // One folder for the whole run, removed with the test object. File names in it are shared by
    // all tests, so links and folders that must be new carry the row's name or a name of their
    // own.
    QTemporaryDir m_work;
    // The folder of the row that is running, set by init(). Checks that count files rely on
    // nothing else being written there.
    QString m_pictures;
};

void TestCapture::init()
{
    QVERIFY(m_work.isValid());
    // The row's name and the test's name together make the folder unique. Only the row's name can
    // hold spaces, so only it has them replaced. A test without rows has no tag, and its folder is
    // named "pictures-" and the test's name.
    m_pictures = m_work.filePath(QStringLiteral("pictures-%1").arg(QTest::currentDataTag()).replace(' ', '-')
                                 + QLatin1String(QTest::currentTestFunction()));
    QVERIFY(QDir().mkpath(m_pictures));
    // Checked for every test, so a build without the capture tool fails here with a plain message
    // and not later on a start that did not work.
    QVERIFY(QFileInfo::exists(builtProgram(QStringLiteral("lumidex-capture"))));
}

void TestCapture::requireSimulator()
{
    if (!QFileInfo::exists(builtProgram(QStringLiteral("lumidex-sim"))))
        CANNOT_RUN("the simulator is not built");
}

void TestCapture::replaysSimulatorRecording_data()
{
    // throughPipe has a meaning only with fromStdin. A file as standard input can be read like any
    // file, while a pipe delivers its bytes in pieces and has an end only once its writer closes
    // it.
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
    // The expected pictures are taken from the simulator's own recording. The count is checked
    // before the run, so a change in the simulator shows as such and not as a failure of the
    // capture.
    const QByteArray bytes = readFile(recording);
    const QList<WirePicture> pictures = picturesIn(bytes);
    QCOMPARE(pictures.size(), 10);

    // The input file has to be set before start(), as QProcess connects the channels when it
    // launches the program.
    Running capture;
    if (fromStdin && !throughPipe)
        capture.process.setStandardInputFile(recording);
    QVERIFY(capture.start(
        QStringLiteral("lumidex-capture"),
        {QStringLiteral("--input"), fromStdin ? QStringLiteral("-") : recording, QStringLiteral("--dir"), m_pictures}));
    if (throughPipe) {
        // The recording is about 1.5 MB, much more than a pipe holds, so write() only queues it
        // and QProcess feeds it on while finish() waits. Closing the channel takes effect after
        // the queue is written; without it the program would wait for more input and not end.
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

    // The parts of the streams below: 15 bytes of greeting, 12 of header and 153600 of lines make
    // 153627 bytes a picture.
    const QByteArray greeting = SyncWord + "DEVICE\r";
    const QByteArray first = greeting + fullHeader(1) + patternLines(1);
    const QByteArray second = greeting + fullHeader(2) + patternLines(2);
    // Five of the rows end before or between pictures or inside a greeting or header, where no
    // header line is printed; only the half picture prints one. An empty recording is a valid one:
    // no pictures, no complaint and exit code 0.
    QTest::newRow("empty") << QByteArray() << 0 << QString();
    // The length is given because the bytes hold a null, at which the constructor without a length
    // would stop. The text lacks the last letters of the synchronisation string, so no picture has
    // begun and no unfinished one is to be reported.
    QTest::newRow("noise only") << QByteArray("QORVAN\r\n\x00\xff", 10) << 0 << QString();
    // The extra Q makes a false start: a search that drops the second Q on the mismatch would miss
    // the synchronisation string. The one in the noise is complete, so the greeting that follows
    // is read as the rest of its line.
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
    // Checks the row itself before the program is run: the simple reader has to find the number of
    // complete pictures that the row claims.
    const QList<WirePicture> pictures = picturesIn(stream);
    QCOMPARE(pictures.size(), complete);

    Running capture;
    QVERIFY(capture.start(QStringLiteral("lumidex-capture"),
                          {QStringLiteral("--input"), recording, QStringLiteral("--dir"), m_pictures}));
    QVERIFY(capture.finish());
    QCOMPARE(capture.process.exitCode(), 0);
    const QString errors = capture.errors();
    // The words "the recording ends" are looked for on their own, since a stream of noise may well
    // cause other messages. Where an ending is expected, the whole line is compared, with the
    // program's name before it and the line end after it.
    if (ending.isEmpty())
        QVERIFY2(!errors.contains(QLatin1String("the recording ends")), qPrintable(errors));
    else
        QVERIFY2(errors.contains(QStringLiteral("lumidex-capture: ") + ending + QLatin1Char('\n')), qPrintable(errors));
    // A picture cut off by the end of the recording shows its header and is not saved.
    QStringList lines = capture.lines();
    // Only the half picture leaves a fifth line. Its 80000 bytes less 27 of greeting and header
    // are 79973 bytes of lines, which is 124 whole lines of 640 and 613 bytes more. That header
    // line is checked and taken off, so that verifyPictures sees complete groups of four; any
    // other count fails there.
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
    // One character each for the year's last digit, the month 1 to C, the day 1 to V (31) and the
    // hour 0 to N (23), then two digits each for minute and second. Both pictures may be saved
    // within one second, in which case the second is named with "_2".
    const QRegularExpression name(QStringLiteral("/[0-9][1-9A-C][1-9A-V][0-9A-N][0-5][0-9][0-5][0-9](_2)?\\.PNG$"));
    for (int i = 0; i < 2; ++i) {
        const QString saved = lines.at(4 * i + 2);
        QVERIFY2(name.match(saved).hasMatch(), qPrintable(saved));
        const QByteArray png = readFile(saved);
        QVERIFY(png.startsWith("\x89PNG\r\n\x1a\n"));
        // Both images are brought to one pixel format first, because QImage's == compares formats
        // as well, and the PNG and BMP readers may choose different ones for the same colours.
        const QImage fromPng = QImage::fromData(png, "PNG").convertToFormat(QImage::Format_RGB32);
        const QImage fromBitmap = QImage::fromData(ExpectedBitmap::fileFor(pictures.at(i).lines), "BMP")
                                      .convertToFormat(QImage::Format_RGB32);
        // The 640 bytes of a wire line are 320 pixels of two bytes each.
        QCOMPARE(fromPng.size(), QSize(320, 240));
        QVERIFY(fromPng == fromBitmap);
    }
    // One file a picture: a bitmap or a temporary file left beside the PNG would be counted here.
    QCOMPARE(filesIn(m_pictures).size(), 2);
}

void TestCapture::receivesOverPseudoTerminal()
{
    requireSimulator();
    // What the device will send is taken from a second run of the simulator that writes to a file.
    // This rests on the simulator sending the same pictures in both runs.
    const QString expectedStream = m_work.filePath(QStringLiteral("expected.bin"));
    QCOMPARE(
        QProcess::execute(builtProgram(QStringLiteral("lumidex-sim")),
                          {QStringLiteral("--output"), expectedStream, QStringLiteral("--count"), QStringLiteral("2")}),
        0);
    const QList<WirePicture> pictures = picturesIn(readFile(expectedStream));
    QCOMPARE(pictures.size(), 2);

    Running sim;
    // Without --hold the simulator ends by itself after its two pictures, which the last line of
    // this test waits for.
    QVERIFY(sim.start(
        QStringLiteral("lumidex-sim"),
        {QStringLiteral("--pty"), QStringLiteral("--full-speed"), QStringLiteral("--count"), QStringLiteral("2")}));
    QString slave;
    QVERIFY(sim.waitForLine([](const QString &) { return true; }, &slave));
    QVERIFY2(slave.startsWith(QLatin1String("/dev/")), qPrintable(slave));

    // The capture reads at full speed and ends after --count pictures. Its recording is then used
    // as the input of a second run, so this test covers the way from device to recording to
    // replay.
    const QString recording = m_work.filePath(QStringLiteral("recorded.bin"));
    Running capture;
    QVERIFY(capture.start(QStringLiteral("lumidex-capture"),
                          {QStringLiteral("--port"), slave, QStringLiteral("--count"), QStringLiteral("2"),
                           QStringLiteral("--baud"), QStringLiteral("115200"), QStringLiteral("--dir"), m_pictures,
                           QStringLiteral("--record"), recording}));
    QVERIFY(capture.finish(ConditionBoundMs));
    QCOMPARE(capture.process.exitCode(), 0);
    verifyPictures(capture.lines(), pictures, m_pictures);

    // The recording holds what was read: both pictures, and it replays to the same files.
    const QByteArray recorded = readFile(recording);
    // Whole headers and lines are compared, not the recording's size: bytes around the pictures
    // are not the concern here, but each picture has to be in it unchanged.
    const QList<WirePicture> recordedPictures = picturesIn(recorded);
    QCOMPARE(recordedPictures.size(), 2);
    for (int i = 0; i < 2; ++i) {
        QVERIFY(recordedPictures.at(i).header == pictures.at(i).header);
        QVERIFY(recordedPictures.at(i).lines == pictures.at(i).lines);
    }
    // A folder of its own, so the files of the replay are counted separately and cannot take
    // variants of the first run's names.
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

void TestCapture::livePicturesOnTheDiskBeforeTold_data()
{
    QTest::addColumn<bool>("live");
    QTest::newRow("from a device") << true;
    QTest::newRow("a replay") << false;
}

void TestCapture::livePicturesOnTheDiskBeforeTold()
{
    // A picture from a device cannot be sent again: before its path is printed, its data is
    // synced, then it is linked in under its name, then its folder is synced. A replay can be
    // run again from its recording and makes no sync at all.
    QFETCH(bool, live);
    requireSimulator();
    // The command line is put together in two steps because the port is known only once the
    // simulator has printed it.
    QStringList arguments{QStringLiteral("--dir"), m_pictures};
    Running sim;
    if (live) {
        QVERIFY(sim.start(
            QStringLiteral("lumidex-sim"),
            {QStringLiteral("--pty"), QStringLiteral("--full-speed"), QStringLiteral("--count"), QStringLiteral("2")}));
        QString slave;
        QVERIFY(sim.waitForLine([](const QString &) { return true; }, &slave));
        QVERIFY2(slave.startsWith(QLatin1String("/dev/")), qPrintable(slave));
        arguments << QStringLiteral("--port") << slave << QStringLiteral("--count") << QStringLiteral("2");
    } else {
        const QString recording = m_work.filePath(QStringLiteral("synced.bin"));
        QCOMPARE(
            QProcess::execute(builtProgram(QStringLiteral("lumidex-sim")),
                              {QStringLiteral("--output"), recording, QStringLiteral("--count"), QStringLiteral("2")}),
            0);
        arguments << QStringLiteral("--input") << recording;
    }
    // Runs the capture to its end under a tracer and returns the named system calls in the order
    // they were made. The write calls are included because the order of interest ends with the
    // path being printed.
    const TracedCalls traced =
        traceCalls(builtProgram(QStringLiteral("lumidex-capture")), arguments,
                   {QStringLiteral("fdatasync"), QStringLiteral("fsync"), QStringLiteral("linkat"),
                    QStringLiteral("renameat2"), QStringLiteral("write")});
    QVERIFY2(traced.problem.isEmpty(), qPrintable(traced.problem + QLatin1Char('\n') + traced.log));
    if (live)
        QVERIFY(sim.finish());
    // Read after the run, so the paths looked for in the trace are those of files that really
    // exist.
    const QStringList saved = filesIn(m_pictures);
    QCOMPARE(saved.size(), 2);

    QStringList paths;
    for (const QString &name : saved)
        paths << m_pictures + QLatin1Char('/') + name;
    const QString why = QLatin1Char('\n') + traced.calls.join(QLatin1Char('\n'));
    if (live) {
        // Told: the path printed on a line of its own.
        const QString problem = checkSyncedLinks(traced.calls, paths, [](const QString &path) {
            // The trace shows a line end inside a string as a backslash and an n. The pattern
            // therefore wants the path at the start of the written text or right after such a line
            // end, and one behind it, on descriptor 1. A path that is only part of a longer line
            // does not count as told.
            return QStringLiteral("^write\\(1<[^>]*>, \"(|.*\\\\n)%1\\\\n").arg(path);
        });
        QVERIFY2(problem.isEmpty(), qPrintable(problem + why));
        return;
    }
    // A replay must contain neither of the two calls anywhere, not only for the pictures' files,
    // so every traced call is looked at.
    for (const QString &call : std::as_const(traced.calls))
        QVERIFY2(!call.startsWith(QLatin1String("fdatasync(")) && !call.startsWith(QLatin1String("fsync(")),
                 qPrintable(call + why));
    // Each file is still linked in whole under its name.
    for (const QString &path : std::as_const(paths)) {
        // The quotes keep a name from matching inside a longer one, as they enclose the whole path
        // in the trace.
        const QString linked = QStringLiteral("\"%1\"").arg(path);
        QVERIFY2(std::any_of(traced.calls.cbegin(), traced.calls.cend(),
                             [&linked](const QString &call) {
                                 return call.startsWith(QLatin1String("linkat(")) && call.contains(linked);
                             }),
                 qPrintable(path + why));
    }
}

void TestCapture::refusesBadCommandLines_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("reason");

    // No device has this name. Rows that expect exit status 2 thus also show that the command line
    // is judged before the port is opened, since opening it would end the run with status 1.
    const QString missing = QStringLiteral("/dev/lumidex-no-such-port");
    // The expected texts are looked for inside standard error. Status 2 stands for a command line
    // that cannot be used, status 1 for one that is in order but whose folder, port or input
    // cannot.
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--port"), missing, QStringLiteral("--colour")} << 2
                                    << QStringLiteral("Unknown option 'colour'; see lumidex-capture --help\n");
    QTest::newRow("bad rate") << QStringList{QStringLiteral("--port"), missing, QStringLiteral("--baud"),
                                             QStringLiteral("14400")}
                              << 2 << QStringLiteral("14400");
    QTest::newRow("rate not a number") << QStringList{QStringLiteral("--port"), missing, QStringLiteral("--baud"),
                                                      QStringLiteral("fast")}
                                       << 2 << QStringLiteral("'fast'");
    QTest::newRow("missing argument") << QStringList{QStringLiteral("--port")} << 2
                                      << QStringLiteral("Missing value after '--port'; see lumidex-capture --help\n");
    QTest::newRow("no source") << QStringList{QStringLiteral("--dir"), QStringLiteral(".")} << 2
                               << QStringLiteral("give exactly one of --port or --input");
    QTest::newRow("both sources") << QStringList{QStringLiteral("--port"), missing, QStringLiteral("--input"),
                                                 QStringLiteral("-")}
                                  << 2 << QStringLiteral("give exactly one of --port or --input");
    QTest::newRow("bad count") << QStringList{QStringLiteral("--port"), missing, QStringLiteral("--count"),
                                              QStringLiteral("0")}
                               << 2 << QStringLiteral("'0'");
    QTest::newRow("bad format") << QStringList{QStringLiteral("--input"), QStringLiteral("-"),
                                               QStringLiteral("--format"), QStringLiteral("jpeg")}
                                << 2 << QStringLiteral("unsupported format 'jpeg' (bmp or png)");
    QTest::newRow("stray argument") << QStringList{QStringLiteral("--port"), missing, QStringLiteral("extra")} << 2
                                    << QStringLiteral("'extra'");
    // The port does not exist either, yet the folder is what has to be named: it is checked first.
    QTest::newRow("missing folder") << QStringList{QStringLiteral("--port"), missing, QStringLiteral("--dir"),
                                                   QStringLiteral("/nonexistent/lumidex")}
                                    << 1 << QStringLiteral("no such folder");
    // Not even root may create files there, so the check must try rather than read permission bits.
    QTest::newRow("folder not writable") << QStringList{QStringLiteral("--port"), missing, QStringLiteral("--dir"),
                                                        QStringLiteral("/proc")}
                                         << 1 << QStringLiteral("cannot write");
    // A complete and valid command line, so the run gets as far as opening the port.
    QTest::newRow("nonexistent port") << QStringList{QStringLiteral("--port"), missing} << 1
                                      << QStringLiteral("cannot open %1: no such device").arg(missing);
    QTest::newRow("listing with a port") << QStringList{QStringLiteral("--list-ports"), QStringLiteral("--port"),
                                                        missing}
                                         << 2 << QStringLiteral("--list-ports takes no other option");
    QTest::newRow("reconnecting a recording")
        << QStringList{QStringLiteral("--input"), QStringLiteral("-"), QStringLiteral("--reconnect")} << 2
        << QStringLiteral("--reconnect applies to --port only");
    QTest::newRow("reconnect interval without reconnecting")
        << QStringList{QStringLiteral("--port"), missing, QStringLiteral("--reconnect-interval"), QStringLiteral("10")}
        << 2 << QStringLiteral("--reconnect-interval applies to --reconnect only");
    // One below the lowest interval allowed, 10 milliseconds, which the row before this one uses.
    QTest::newRow("reconnect interval too short")
        << QStringList{QStringLiteral("--port"), missing, QStringLiteral("--reconnect"),
                       QStringLiteral("--reconnect-interval"), QStringLiteral("9")}
        << 2 << QStringLiteral("--reconnect-interval needs milliseconds from 10 to 60000, not '9'");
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
    // Both the exit code and the reason are compared, so a run that fails for some other cause
    // with the same status does not pass.
    QCOMPARE(capture.process.exitCode(), exitCode);
    const QString errors = capture.errors();
    QVERIFY2(errors.contains(reason), qPrintable(errors));
    // A usage error is one line, which points to --help.
    if (exitCode == 2)
        QVERIFY2(errors.count(QLatin1Char('\n')) == 1
                     && errors.endsWith(QLatin1String("; see lumidex-capture --help\n")),
                 qPrintable(errors));
    // Nothing may reach standard output, where a script expects pictures' paths only, and the
    // folder has to stay empty although the program ran inside it.
    QVERIFY(capture.lines().isEmpty());
    QVERIFY(filesIn(m_pictures).isEmpty());
}

void TestCapture::everyProgramRefusesUnknownOptions_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("told");
    // The texts are complete here and compared whole, line end included. The window program words
    // them in its own way, while the two command-line tools share theirs.
    QTest::newRow("lumidex") << "lumidex" << QStringList{QStringLiteral("--bogus")}
                             << "lumidex: unknown option '--bogus'; see lumidex --help\n";
    QTest::newRow("lumidex, an argument") << "lumidex" << QStringList{QStringLiteral("picture.bmp")}
                                          << "lumidex: unexpected argument 'picture.bmp'; see lumidex --help\n";
    QTest::newRow("lumidex-capture") << "lumidex-capture" << QStringList{QStringLiteral("--bogus")}
                                     << "lumidex-capture: Unknown option 'bogus'; see lumidex-capture --help\n";
    QTest::newRow("lumidex-sim") << "lumidex-sim" << QStringList{QStringLiteral("--bogus")}
                                 << "lumidex-sim: Unknown option 'bogus'; see lumidex-sim --help\n";
}

// A command line a program cannot use: one line that names what is wrong and where to read
// on, exit status 2, and no display needed to say it.
void TestCapture::everyProgramRefusesUnknownOptions()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, told);
    if (!QFileInfo::exists(builtProgram(program)))
        QSKIP("the program is not built");
    QProcess run;
    // A program that opened its window system before it read its arguments would fail without a
    // display, with another message or status. The same environment serves the --help run below.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *display : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(display));
    run.setProcessEnvironment(env);
    run.start(builtProgram(program), arguments);
    QVERIFY(run.waitForFinished(ConditionBoundMs));
    QCOMPARE(run.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.exitCode(), 2);
    QCOMPARE(QString::fromUtf8(run.readAllStandardError()), told);
    QCOMPARE(run.readAllStandardOutput(), QByteArray());
    // --help names the program as the user types it.
    run.start(builtProgram(program), {QStringLiteral("--help")});
    QVERIFY(run.waitForFinished(ConditionBoundMs));
    QCOMPARE(run.exitCode(), 0);
    // The comparison ignores case, so "usage:" passes as well as "Usage:". The space after the
    // name keeps "lumidex" from passing as the beginning of "lumidex-capture".
    const QString help = QString::fromUtf8(run.readAllStandardOutput());
    QVERIFY2(help.startsWith(QStringLiteral("Usage: %1 ").arg(program), Qt::CaseInsensitive), qPrintable(help));
}

// Both objects belong to the caller, who goes on to signal or stop them. False means that one of
// the steps failed; whatever was started by then is ended by the destructors.
bool TestCapture::startPacedCapture(Running &sim, Running &capture, const QStringList &extra)
{
    // At the real line rate a picture takes seconds, so the run is caught in the middle of one.
    if (!sim.start(QStringLiteral("lumidex-sim"), {QStringLiteral("--pty"), QStringLiteral("--pace")}))
        return false;
    // Any first line is taken, since the simulator prints its pseudo-terminal's path before
    // anything else.
    QString slave;
    if (!sim.waitForLine([](const QString &) { return true; }, &slave))
        return false;
    if (!capture.start(QStringLiteral("lumidex-capture"),
                       QStringList{QStringLiteral("--port"), slave, QStringLiteral("--dir"), m_pictures} + extra))
        return false;
    // The total and the equals sign begin the line printed for a header. Once it is there, the
    // picture is known to be under way and its remaining bytes are still to come.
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

    // The signal goes to the program itself, as no wrapper process was started in between. A
    // program that does not handle it would be ended by it, and exitStatus() would then be
    // CrashExit.
    QCOMPARE(::kill(pid_t(capture.process.processId()), signalNumber), 0);
    QVERIFY(capture.finish());
    QCOMPARE(capture.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(capture.process.exitCode(), 0);
    // The picture in progress is abandoned: no file, not even a temporary one.
    QVERIFY(filesIn(m_pictures).isEmpty());
    // What was read so far is in the recording: the greeting, then the header.
    const QByteArray recorded = readFile(recording);
    // The recording may begin with other bytes, so the greeting is searched for and the header
    // taken from behind its line end. Without a '\r' indexOf gives -1, which becomes 0 and fails
    // the check below.
    const qsizetype sync = recorded.indexOf(SyncWord);
    QVERIFY(sync >= 0);
    const qsizetype header = recorded.indexOf('\r', sync) + 1;
    QVERIFY(header > 0);
    // The total as it travels, lowest byte first: 0x0002580C is 153612.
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
    // Enough data, about 3.7 MB, that some pictures are still being read or saved when the signal
    // arrives.
    constexpr int Pictures = 24;
    QByteArray stream;
    for (int i = 1; i <= Pictures; ++i)
        stream += SyncWord + "DEVICE\r" + fullHeader(quint8(i)) + patternLines(i);
    // Made from the stream and not from the loop above, so the expected pictures are what a reader
    // finds in the bytes as they are sent.
    const QList<WirePicture> pictures = picturesIn(stream);
    QCOMPARE(pictures.size(), Pictures);

    // The test plays the device itself here and so knows when the last byte has been handed over.
    // Packet mode lets the test's end of the line see when the other end flushes its input.
    PseudoTerminal line(PseudoTerminal::PacketMode);
    QVERIFY(line.isOpen());
    Running capture;
    QVERIFY(capture.start(QStringLiteral("lumidex-capture"),
                          {QStringLiteral("--port"), line.slavePath(), QStringLiteral("--baud"),
                           QStringLiteral("115200"), QStringLiteral("--dir"), m_pictures}));
    // The capture discards what is waiting on the line when it opens it. Bytes sent before that
    // would be lost, so sending waits until the flush has been seen.
    QVERIFY2(line.waitForInputFlush(ConditionBoundMs), qPrintable(capture.errors()));
    // The stop follows the last bytes at once: the last picture completes and its save is
    // queued about when the stop is taken up.
    QVERIFY(line.send(stream));
    // Which picture the stop catches is a matter of timing, so the checks below accept any number
    // of saved pictures but hold the output and the folder to that number.
    QCOMPARE(::kill(pid_t(capture.process.processId()), signalNumber), 0);
    QVERIFY(capture.finish());
    QCOMPARE(capture.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(capture.process.exitCode(), 0);
    QStringList lines = capture.lines();
    // Four lines were printed for each saved picture. A remainder of one is the header line of the
    // picture that was dropped; it has to be the next one in order. The test against Pictures
    // keeps the index inside the list, and any other remainder fails in verifyPictures.
    const qsizetype told = lines.size() / 4;
    if (lines.size() % 4 == 1 && told < Pictures)
        QCOMPARE(lines.takeLast(), summaryOf(pictures.at(told).header));
    // The folder has to hold as many files as were told: a picture saved but not printed fails
    // here just as one printed but not saved.
    verifyPictures(lines, pictures.mid(0, told), m_pictures);
}

void TestCapture::closedOutputCostsNoPicture_data()
{
    // How many lines the reader takes before it goes (-1: until every picture is told saved),
    // and whether a stop signal follows (a pipeline stopped with Ctrl-C: its reader is gone
    // when the capture starts to end).
    QTest::addColumn<int>("linesRead");
    QTest::addColumn<bool>("stopped");
    QTest::newRow("| head -n 2") << 2 << false;
    QTest::newRow("reader gone, then Ctrl-C") << 3 << true;
    // Nothing is left to write but the end's own line, the first to find the reader gone.
    QTest::newRow("every picture read, reader gone, then Ctrl-C") << -1 << true;
}

void TestCapture::closedOutputCostsNoPicture()
{
    QFETCH(int, linesRead);
    QFETCH(bool, stopped);
    constexpr int Pictures = 24;
    QByteArray stream;
    for (int i = 1; i <= Pictures; ++i)
        stream += SyncWord + "DEVICE\r" + fullHeader(quint8(i)) + patternLines(i);
    const QList<WirePicture> pictures = picturesIn(stream);

    // Standard output is a pipe whose reader the test holds and lets go, as a script's does.
    int output[2];
    // Close-on-exec keeps the child from inheriting both ends. If it held the reading end itself,
    // the pipe would still have a reader after the test let go, and its writes would not fail.
    QCOMPARE(::pipe2(output, O_CLOEXEC), 0);
    // A descriptor already closed is marked with -1 below, so this does not close a number that
    // may by then belong to another file.
    auto closeOutput = qScopeGuard([&] {
        if (output[0] >= 0)
            ::close(output[0]);
        if (output[1] >= 0)
            ::close(output[1]);
    });
    PseudoTerminal line(PseudoTerminal::PacketMode);
    QVERIFY(line.isOpen());
    Running capture;
    const int writeEnd = output[1];
    // Runs in the child just before the program is launched and puts the pipe in place of the
    // standard output set up by QProcess. dup2's copy does not carry the close-on-exec mark, so it
    // stays open in the program. Nothing arrives in capture.lines() in this test.
    capture.process.setChildProcessModifier([writeEnd] { ::dup2(writeEnd, STDOUT_FILENO); });
    QVERIFY(capture.start(QStringLiteral("lumidex-capture"),
                          {QStringLiteral("--json"), QStringLiteral("--port"), line.slavePath(),
                           QStringLiteral("--baud"), QStringLiteral("115200"), QStringLiteral("--dir"), m_pictures}));
    ::close(output[1]);
    // The test has to give up its own writing end: while it is open, readLine() below would not
    // see the end of the pipe if the program stopped early, and would wait on.
    output[1] = -1;
    QVERIFY2(line.waitForInputFlush(ConditionBoundMs), qPrintable(capture.errors()));
    QVERIFY(line.send(stream));

    QFile reader;
    QVERIFY(reader.open(output[0], QIODevice::ReadOnly));
    QStringList read;
    int toldSaved = 0;
    // Reads a fixed number of lines or, with -1, until all 24 pictures were told as saved. An
    // empty text means that the program closed its output too soon.
    while (linesRead < 0 ? toldSaved < Pictures : read.size() < linesRead) {
        const QByteArray text = reader.readLine();
        QVERIFY2(!text.isEmpty(), qPrintable(capture.errors()));
        read << QString::fromUtf8(text);
        // Counts the saved events by their text; the other events of a picture do not add to the
        // number.
        toldSaved += text.contains("\"event\":\"saved\"") ? 1 : 0;
    }
    // A QFile opened on a descriptor does not close it by default, so the descriptor is closed on
    // its own. From that moment the pipe has no reader, and the program's next write to it fails.
    reader.close();
    ::close(output[0]);
    output[0] = -1;
    // The reader has gone before the signal is sent, as it would when Ctrl-C ends a whole
    // pipeline.
    if (stopped)
        QCOMPARE(::kill(pid_t(capture.process.processId()), SIGINT), 0);

    QVERIFY(capture.finish());
    const QString errors = capture.errors();
    // It ends by itself, in order, not killed by SIGPIPE, and says why on standard error.
    QCOMPARE(capture.process.exitStatus(), QProcess::NormalExit);
    // Status 1 although every picture was saved: the output was cut off, and the caller has to
    // learn of it.
    QCOMPARE(capture.process.exitCode(), 1);
    QVERIFY2(errors.contains(QLatin1String("standard output is closed (Broken pipe)")), qPrintable(errors));
    // The counts come from the closing line on standard error, which is the only place left to
    // read them once standard output is gone.
    const QRegularExpressionMatch ended =
        QRegularExpression(QStringLiteral("ended: (\\d+) pictures received, (\\d+) saved, 0 not saved")).match(errors);
    QVERIFY2(ended.hasMatch(), qPrintable(errors));
    const int saved = ended.captured(2).toInt();
    // The number of pictures received depends on when the closed pipe was noticed, so it is not
    // fixed here. It has to equal the number saved and lie between 1 and 24.
    QCOMPARE(ended.captured(1).toInt(), saved);
    QVERIFY2(saved >= 1 && saved <= Pictures, qPrintable(errors));
    // Every picture received is in the folder, whole, and nothing else is.
    QStringList expected;
    // The files are compared by content, because their names depend on the time of saving and
    // follow no order the test knows. Both lists are sorted, so equal lists mean the same pictures
    // and each of them once. The message gives only the counts, as the contents would be megabytes
    // of hex.
    for (int i = 0; i < saved; ++i)
        expected << QString::fromLatin1(ExpectedBitmap::fileFor(pictures.at(i).lines).toHex());
    QStringList found;
    for (const QString &name : filesIn(m_pictures))
        found << QString::fromLatin1(readFile(m_pictures + QLatin1Char('/') + name).toHex());
    expected.sort();
    found.sort();
    QVERIFY2(found == expected, qPrintable(QStringLiteral("%1 files for %2 pictures").arg(found.size()).arg(saved)));
}

void TestCapture::lostLineEndsWithFailure()
{
    requireSimulator();
    Running sim;
    Running capture;
    // Returns once a header line is out, so the line is cut inside the first picture.
    QVERIFY(startPacedCapture(sim, capture, {}));

    // The simulator's end of the line goes away mid-picture.
    sim.process.terminate();
    // When the simulator has ended, its side of the pseudo-terminal is closed, and the capture's
    // reads meet a line that is gone. Without --reconnect the capture has to end by itself.
    QVERIFY(sim.finish());
    QVERIFY(capture.finish(ConditionBoundMs));
    QCOMPARE(capture.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(capture.process.exitCode(), 1);
    const QString errors = capture.errors();
    QVERIFY2(errors.contains(QLatin1String("port lost")), qPrintable(errors));
    // The header was received, but an unfinished picture leaves no file.
    QVERIFY(filesIn(m_pictures).isEmpty());
}

// The process that holds the device is named, as the process folder shows it to its user.
void TestCapture::busyPortNamesItsHolder()
{
    PseudoTerminal adapter;
    QVERIFY(adapter.isOpen());
    // Both run as one ordinary user: root is let through an exclusive hold, and sees every
    // process, which an ordinary user does not.
    const bool root = ::getuid() == 0;
    // The order is needed: once the user id is changed, the process may no longer change its
    // groups. A failure ends the child with status 3 before the program is launched. Without root
    // it does nothing, and both programs run as the test's own user.
    const auto asNobody = [root] {
        if (root && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(3);
    };
    if (root) {
        // The device, the pictures folder and the folder around it were made by root, and the
        // temporary folder lets only its owner in. The other user has to be able to open the
        // device, pass through the folder to the link and reach its pictures folder.
        QCOMPARE(::chmod(QFile::encodeName(adapter.slavePath()).constData(), 0666), 0);
        QCOMPARE(::chmod(QFile::encodeName(m_pictures).constData(), 0777), 0);
        QCOMPARE(::chmod(QFile::encodeName(m_work.path()).constData(), 0755), 0);
    }
    // A terminal program: a Python run under the name minicom that takes the line for itself,
    // as such programs do.
    const QString minicom = m_work.filePath(QStringLiteral("minicom"));
    // The system names a process after the file name it was launched by, here the link's, so the
    // interpreter appears as minicom.
    QVERIFY(QFile::link(QStringLiteral("/usr/bin/python3"), minicom));
    QProcess holder;
    holder.setChildProcessModifier(asNobody);
    // The script opens the line, claims it with TIOCEXCL, after which the system refuses further
    // opens by ordinary users, and reports "held". It then waits at its standard input, so it
    // keeps the line until that is closed.
    holder.start(minicom,
                 {QStringLiteral("-c"),
                  QStringLiteral("import fcntl, os, sys, termios\n"
                                 "fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)\n"
                                 "fcntl.ioctl(fd, termios.TIOCEXCL)\n"
                                 "print('held', flush=True)\n"
                                 "sys.stdin.read()\n"),
                  adapter.slavePath()});
    // The capture may start only after the claim is made; if it came first, it would open the line
    // without trouble.
    while (!holder.canReadLine())
        QVERIFY(holder.waitForReadyRead(ConditionBoundMs));
    QCOMPARE(holder.readLine(), QByteArray("held\n"));
    // Closing the channel ends the script's read, and with it the process. The guard does this on
    // every way out of the test.
    const auto release = qScopeGuard([&holder] {
        holder.closeWriteChannel();
        holder.waitForFinished(ConditionBoundMs);
    });

    QProcess capture;
    capture.setChildProcessModifier(asNobody);
    capture.start(builtProgram(QStringLiteral("lumidex-capture")),
                  {QStringLiteral("--port"), adapter.slavePath(), QStringLiteral("--dir"), m_pictures});
    QVERIFY(capture.waitForFinished(ConditionBoundMs));
    QCOMPARE(capture.exitCode(), 1);
    const QString errors = QString::fromUtf8(capture.readAllStandardError());
    // The whole sentence is compared, with the path and the process number as this test knows
    // them. It has to be the end of standard error, though other lines may come before it.
    const QString expected = QStringLiteral("lumidex-capture: cannot open %1: busy, held by minicom (pid %2). Close "
                                            "that program, or choose another port.\n")
                                 .arg(adapter.slavePath())
                                 .arg(holder.processId());
    QVERIFY2(errors.endsWith(expected), qPrintable(errors + QStringLiteral("wanted: ") + expected));
}

// The simulator plays a device set to another rate, for every pair of rates: each capture
// says that no picture comes, on standard error and as an event, and names the device's rate
// where its bytes show it (a slower device's bits span several frames here).
void TestCapture::wrongBitRateIsTold()
{
    requireSimulator();
    struct Pair
    {
        // The rate at which the simulated device sends, given as --sent-at.
        qint32 device;
        // The rate set on this side, for the simulator's line and for the capture alike.
        qint32 here;
        // Held by pointer because a Running can be neither copied nor moved, while the vector
        // moves its elements as it grows.
        std::unique_ptr<Running> sim = std::make_unique<Running>();
        std::unique_ptr<Running> capture = std::make_unique<Running>();
    };
    // All ordered pairs of two different rates, so each combination is tried in both directions.
    std::vector<Pair> pairs;
    for (const qint32 device : SupportedBitRates)
        for (const qint32 here : SupportedBitRates)
            if (device != here)
                pairs.push_back({device, here});
    // All at once: each waits a few seconds of bytes before it speaks.
    for (Pair &pair : pairs) {
        QString slave;
        QVERIFY(
            pair.sim->start(QStringLiteral("lumidex-sim"),
                            {QStringLiteral("--pty"), QStringLiteral("--full-speed"), QStringLiteral("--baud"),
                             QString::number(pair.here), QStringLiteral("--sent-at"), QString::number(pair.device)}));
        QVERIFY(pair.sim->waitForLine([](const QString &) { return true; }, &slave));
        QVERIFY(
            pair.capture->start(QStringLiteral("lumidex-capture"),
                                {QStringLiteral("--port"), slave, QStringLiteral("--baud"), QString::number(pair.here),
                                 QStringLiteral("--dir"), m_pictures, QStringLiteral("--json")}));
    }
    for (Pair &pair : pairs) {
        const QString name = QStringLiteral("%1 at %2").arg(pair.device).arg(pair.here);
        QString line;
        // The captures run side by side, so those later in the list have usually spoken by the
        // time their turn comes, and their lines wait to be read.
        QVERIFY2(
            pair.capture->waitForLine(
                [](const QString &text) { return text.contains(QLatin1String("\"event\":\"no-picture\"")); }, &line),
            qPrintable(name));
        const QJsonObject event = QJsonDocument::fromJson(line.toUtf8()).object();
        QCOMPARE(event.value(QStringLiteral("bit_rate")).toInt(), pair.here);
        QVERIFY2(event.value(QStringLiteral("bytes")).toInt() >= 8, qPrintable(name + line));
        // A slower device stretches each of its bits: one sending at 57600 and read at 115200
        // holds each bit for two here, from which its rate can be told. The other way round
        // device_rate has to be absent from the event altogether.
        const bool named = pair.device < pair.here;
        QVERIFY2(event.contains(QStringLiteral("device_rate")) == named, qPrintable(name + line));
        if (named)
            QCOMPARE(event.value(QStringLiteral("device_rate")).toInt(), pair.device);
        // No picture comes and no count was given, so the capture would go on listening. It is
        // stopped first, and the simulator after it, so that the loss of the line adds no message.
        pair.capture->process.terminate();
        QVERIFY(pair.capture->finish());
        const QString told = pair.capture->errors();
        // The number of bytes is taken from the event, since it depends on how much had arrived;
        // event and text have to agree on it.
        const QString expected = named
            ? QStringLiteral("lumidex-capture: no picture in %1 bytes: the device sends at %2 bit/s, and %3 bit/s is "
                             "set here; choose %2\n")
                  .arg(event.value(QStringLiteral("bytes")).toInt())
                  .arg(pair.device)
                  .arg(pair.here)
            : QStringLiteral("lumidex-capture: no picture in %1 bytes: the bit rate set on the device is likely not "
                             "the %2 bit/s set here, or the cable is wrong or loose\n")
                  .arg(event.value(QStringLiteral("bytes")).toInt())
                  .arg(pair.here);
        QVERIFY2(told.contains(expected), qPrintable(name + QStringLiteral(": ") + told));
        pair.sim->process.terminate();
        QVERIFY(pair.sim->finish());
    }
    QVERIFY(filesIn(m_pictures).isEmpty());
}

// A replayed recording of noise holds no picture start: said when it ends, text and event.
void TestCapture::noiseIsTold()
{
    QByteArray noise(100000, Qt::Uninitialized);
    // The values run through 0 to 250 and shift by one every 251 bytes, so the content is the same
    // in each run and no block repeats its neighbour.
    for (qsizetype i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 7919 + i / 251) % 251); // never the whole synchronisation string
    const QString file = m_work.filePath(QStringLiteral("noise.bin"));
    QVERIFY(writeFile(file, noise));
    Running capture;
    QVERIFY(capture.start(
        QStringLiteral("lumidex-capture"),
        {QStringLiteral("--input"), file, QStringLiteral("--dir"), m_pictures, QStringLiteral("--json")}));
    QVERIFY(capture.finish());
    QCOMPARE(capture.process.exitCode(), 0);
    // Standard error is compared whole: this is the only message, and a recording that holds no
    // picture does not count as cut off. The rate named is the one that applies when no --baud is
    // given.
    QCOMPARE(capture.errors(),
             QStringLiteral("lumidex-capture: no picture in 100000 bytes: the bit rate set on the "
                            "device is likely not the 57600 bit/s set here, or the cable is wrong "
                            "or loose\n"));
    const QStringList lines = capture.lines();
    // The events are "opened", "no-picture" and "ended", so the one of interest is the middle one.
    QCOMPARE(lines.size(), 3);
    const QJsonObject event = QJsonDocument::fromJson(lines.at(1).toUtf8()).object();
    QCOMPARE(event.value(QStringLiteral("event")).toString(), QStringLiteral("no-picture"));
    QCOMPARE(event.value(QStringLiteral("bytes")).toInt(), 100000);
    QVERIFY(!event.contains(QStringLiteral("device_rate")));
}

// Has to be called before start(), which looks at `devices`. An empty list is not the same as
// none: it shows the program a machine without serial devices.
void TestCapture::presentDevices(Running &capture, const QList<SerialDevice> &devices)
{
    if (!DevicesMachine::available())
        QSKIP("needs unshare and user namespaces for devices of the test's own");
    capture.devices = devices;
}

QList<WirePicture> TestCapture::simulatorPictures(int count)
{
    // The name holds the count, so streams of different lengths do not overwrite each other. If
    // the simulator fails the list is empty, and callers notice it by comparing its size with the
    // count they asked for.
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

    // The two ways of asking: the list goes to standard output with status 0, while "auto" without
    // a single choice fails with status 1 and explains itself on standard error only.
    const QStringList list{QStringLiteral("--list-ports")};
    const QStringList automatic{QStringLiteral("--port"), QStringLiteral("auto")};
    // The fields of a listed device in order, with two spaces between them: path, product, maker,
    // serial number, USB numbers and the stable name. The board's own port has nothing but its
    // path.
    const QString ftdiLine = QStringLiteral("/dev/ttyUSB0  FT232R USB UART  FTDI  serial A10K5XYZ  0403:6001  "
                                            "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K5XYZ-if00-port0");
    const QString cp210xLine =
        QStringLiteral("/dev/ttyUSB1  CP2102 USB to UART Bridge Controller  Silicon Labs  serial 0001  10c4:ea60  "
                       "/dev/serial/by-id/usb-Silicon_Labs_CP2102_USB_to_UART_Bridge_Controller_0001-if00-port0");
    const QString pickOne = QStringLiteral("pick one with --port PATH");

    QTest::newRow("list, none") << list << QList<SerialDevice>{} << 0 << QStringList{}
                                << QStringList{QStringLiteral("no serial devices found")};
    // The devices are given out of order, and the output has to be sorted by path: ttyS0, ttyUSB0,
    // ttyUSB1.
    QTest::newRow("list, three") << list << QList<SerialDevice>{cp210xAdapter(), boardPort(), ftdiAdapter()} << 0
                                 << QStringList{QStringLiteral("/dev/ttyS0"), ftdiLine, cp210xLine} << QStringList{};
    const QString whatToCheck = QStringLiteral("No USB serial adapter is plugged in. Check that the cable carries "
                                               "data: a charge-only cable shows no adapter. Plug the adapter in, then "
                                               "list the ports again (lumidex-capture --list-ports).");
    QTest::newRow("auto, no adapter") << automatic << QList<SerialDevice>{} << 1 << QStringList{}
                                      << QStringList{QStringLiteral("no USB serial adapter found\n") + whatToCheck,
                                                     pickOne};
    // A port on the board is not taken by "auto", even when it is the only one, but it is shown to
    // the user as something to name by hand.
    QTest::newRow("auto, only a board port")
        << automatic << QList<SerialDevice>{boardPort()} << 1 << QStringList{}
        << QStringList{QStringLiteral("no USB serial adapter found\n") + whatToCheck
                           + QStringLiteral("\nserial devices present:\n  /dev/ttyS0"),
                       pickOne};
    // Two adapters leave the choice open, so neither is opened. The board's port is given as well
    // and must not be counted, hence "2" and not "3".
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
    // The devices are presented before start(), and the program runs inside the empty pictures
    // folder, so anything it wrote to its current folder would be found at the end.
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
    // The expected picture comes from a separate run into a file; the simulator started below
    // sends the same first picture.
    const QList<WirePicture> pictures = simulatorPictures(1);
    QCOMPARE(pictures.size(), 1);
    Running sim;
    QVERIFY(sim.start(QStringLiteral("lumidex-sim"),
                      {QStringLiteral("--pty"), QStringLiteral("--full-speed"), QStringLiteral("--hold")}));
    QString line;
    QVERIFY(sim.waitForLine([](const QString &) { return true; }, &line));
    // The adapter, with its stable name, is the simulator's line.
    const SerialDevice adapter = ftdiAdapter();

    Running capture;
    // The board's port is present too and has no line behind it, so taking the wrong device would
    // bring no picture.
    presentDevices(capture, {boardPort(), adapter});
    capture.deviceLines.insert(adapter.path, line);
    QVERIFY(capture.start(QStringLiteral("lumidex-capture"),
                          {QStringLiteral("--port"), QStringLiteral("auto"), QStringLiteral("--count"),
                           QStringLiteral("1"), QStringLiteral("--dir"), m_pictures}));
    QVERIFY(capture.finish(ConditionBoundMs));
    const QString errors = capture.errors();
    QVERIFY2(capture.process.exitCode() == 0, qPrintable(errors));
    // The choice made for the user is told on standard error, which leaves standard output to the
    // pictures' lines.
    QVERIFY2(errors.contains(QStringLiteral("using ") + adapter.path + QStringLiteral("  FT232R USB UART")),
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
    // For each pair, as "tnt1:aa1", n is the part before the colon, m the number after "tnt" and
    // the rest the device's name, which gives MINOR=1 and DEVNAME=aa1. Each gets a folder with its
    // uevent file, the link that names its subsystem and an entry in udev's data under its
    // numbers. The last step replaces the shell with the command passed behind it.
    const QString setup = QStringLiteral(
        "mount -t tmpfs none /sys/class/tty && mount -t tmpfs none /run/udev/data"
        " && for d in tnt0:zz0 tnt1:aa1 tnt2:mm2; do n=${d%%:*}; m=${n#tnt}; mkdir /sys/class/tty/$n"
        " && printf 'MAJOR=4\nMINOR=%s\nDEVNAME=%s\n' $m ${d##*:} > /sys/class/tty/$n/uevent"
        " && ln -s ../../tty /sys/class/tty/$n/subsystem && echo I:1 > /run/udev/data/c4:$m || exit 1; done"
        " && exec \"$@\"");
    QProcess capture;
    // The environment is the one that keeps libudev from refusing a sysfs that is only a tmpfs.
    capture.setProcessEnvironment(DevicesMachine::environment(QProcessEnvironment::systemEnvironment()));
    QStringList command = DevicesMachine::unshared(setup)
        << builtProgram(QStringLiteral("lumidex-capture")) << QStringLiteral("--list-ports");
    capture.start(command.takeFirst(), command);
    QVERIFY(capture.waitForFinished(ConditionBoundMs));
    const QString listed = QString::fromUtf8(capture.readAllStandardOutput());
    // Where the system allows no namespace or mount, the made-up devices do not appear. That says
    // nothing about the sorting, so the test is given up with the reason. Once aa1 is listed, the
    // whole output is compared.
    if (capture.exitCode() != 0 || !listed.contains(QLatin1String("/dev/aa1")))
        CANNOT_RUN(qPrintable(
            QStringLiteral("no sysfs of its own here: %1").arg(QString::fromUtf8(capture.readAllStandardError()))));
    QCOMPARE(listed, QStringLiteral("/dev/aa1\n/dev/mm2\n/dev/zz0\n"));
}

void TestCapture::adapterWithoutPortIsExplained_data()
{
    QTest::addColumn<QString>("adapter"); // shell lines that build it under /sys/bus/usb/devices
    QTest::addColumn<bool>("brltty");     // whether a process named brltty runs
    QTest::addColumn<QString>("told");
    // A CH340 adapter, its interface given to usbfs: what brltty does to it.
    const QString ch340 = QStringLiteral("mkdir 1-1 1-1:1.0 && printf '1a86\\n' > 1-1/idVendor"
                                         " && printf '7523\\n' > 1-1/idProduct && printf 'USB Serial\\n' > 1-1/product"
                                         " && printf 'ff\\n' > 1-1:1.0/bInterfaceClass");
    // The driver link is relative to the interface's folder and leads to
    // /sys/bus/usb/drivers/usbfs, which the test makes beforehand. The same adapter without this
    // link is the next row.
    QTest::newRow("taken by brltty")
        << ch340 + QStringLiteral(" && ln -s ../../drivers/usbfs 1-1:1.0/driver") << true
        << QStringLiteral("USB Serial (1a86:7523) has no port: brltty, the braille display service, took it. Without "
                          "a braille display, remove it (sudo apt remove brltty), or mask its udev rule (sudo ln -s "
                          "/dev/null /etc/udev/rules.d/85-brltty.rules); then plug the adapter in again.");
    QTest::newRow("no driver") << ch340 << false
                               << QStringLiteral("USB Serial (1a86:7523) has no port: the kernel has no driver for "
                                                 "1a86:7523.");
    // A CP2102 with its port is no cause for advice, nor is a mouse.
    QTest::newRow("nothing plugged in")
        << QStringLiteral("mkdir 2-1 && printf '046d\\n' > 2-1/idVendor && printf 'c077\\n' > 2-1/idProduct") << false
        << QStringLiteral("No USB serial adapter is plugged in. Check that the cable carries data: a charge-only "
                          "cable shows no adapter. Plug the adapter in, then list the ports again (lumidex-capture "
                          "--list-ports).");
}

// The USB devices from a sysfs of the test's making in a mount namespace: an adapter without
// a port is named with why, by --list-ports and by --port auto.
void TestCapture::adapterWithoutPortIsExplained()
{
    QFETCH(QString, adapter);
    QFETCH(bool, brltty);
    QFETCH(QString, told);
    if (QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty())
        CANNOT_RUN("needs unshare for a sysfs of its own");
    // The braille service: a harmless program under its name.
    QProcess service;
    if (brltty) {
        // The process gets its name from the link it is launched by, so sleep appears as brltty to
        // a program that looks through the process list.
        const QString name = m_work.filePath(QStringLiteral("brltty"));
        QVERIFY(QFile::link(QStringLiteral("/bin/sleep"), name));
        service.start(name, {QStringLiteral("600")});
        QVERIFY(service.waitForStarted(ConditionBoundMs));
    }
    // Without this the sleep would outlive a check that fails; when no service was started it does
    // nothing.
    const auto stopService = qScopeGuard([&service] {
        if (service.state() != QProcess::NotRunning) {
            service.kill();
            service.waitForFinished(ConditionBoundMs);
        }
    });
    // Covers /sys/bus with an empty file system inside the namespace, makes the two folders the
    // rows rely on, runs the row's lines there and returns to "/" before the program starts.
    const QString setup = QStringLiteral("mount -t tmpfs none /sys/bus && mkdir -p /sys/bus/usb/devices "
                                         "/sys/bus/usb/drivers/usbfs && cd /sys/bus/usb/devices && %1 && cd / "
                                         "&& exec \"$@\"")
                              .arg(adapter);
    // Both ways lead to the same explanation, but listing succeeds with status 0 while opening
    // "auto" fails with status 1. Each run builds its own namespace, so nothing carries over
    // between them.
    for (const QString &option : {QStringLiteral("--list-ports"), QStringLiteral("--port")}) {
        QProcess capture;
        QStringList arguments = DevicesMachine::unshared(setup)
            << builtProgram(QStringLiteral("lumidex-capture")) << option;
        if (option == QLatin1String("--port"))
            arguments << QStringLiteral("auto") << QStringLiteral("--dir") << m_pictures;
        capture.start(arguments.takeFirst(), arguments);
        QVERIFY(capture.waitForFinished(ConditionBoundMs));
        const QString errors = QString::fromUtf8(capture.readAllStandardError());
        // Complaints from the wrapper commands mean that the setting was not built, and are
        // reported before the program's own result is judged.
        QVERIFY2(!errors.contains(QLatin1String("unshare:")) && !errors.contains(QLatin1String("mount:")),
                 qPrintable(errors));
        QCOMPARE(capture.exitCode(), option == QLatin1String("--port") ? 1 : 0);
        QVERIFY2(errors.contains(told), qPrintable(option + QStringLiteral(": ") + errors));
    }
}

void TestCapture::reconnectGoesOnAfterReplugging_data()
{
    QTest::addColumn<QStringList>("firstDevice"); // how the simulator first serves
    QTest::addColumn<QString>("unplugAfter");     // the start of the line of output after which the device goes
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("cutLines"); // lines of output of a picture the unplugging cut off

    // The paced simulator is unplugged at the header line, so one line of a dropped picture stays
    // in the output before the four of the whole one. The count of 1 is met only by the picture
    // after the return.
    QTest::newRow("a picture cut off") << QStringList{QStringLiteral("--pty"), QStringLiteral("--pace")}
                                       << QStringLiteral("153612 = ") << 1 << 1;
    // The first device sends one complete picture and is kept by --hold until the test takes it
    // away. The count of 2 is reached only if the picture from before the unplugging is still
    // counted afterwards.
    QTest::newRow("pictures counted across reconnections")
        << QStringList{QStringLiteral("--pty"), QStringLiteral("--full-speed"), QStringLiteral("--count"),
                       QStringLiteral("1"), QStringLiteral("--hold")}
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
    Running first;
    QVERIFY(plugIn(first, firstDevice, link));
    Running capture;
    QVERIFY(capture.start(QStringLiteral("lumidex-capture"),
                          {QStringLiteral("--port"), link, QStringLiteral("--reconnect"),
                           QStringLiteral("--reconnect-interval"), QuickLooks, QStringLiteral("--count"),
                           QString::number(count), QStringLiteral("--dir"), m_pictures}));
    QVERIFY(capture.waitForLine([&](const QString &line) { return line.startsWith(unplugAfter); }));

    // Unplugged: the link goes and the line dies.
    QVERIFY(QFile::remove(link));
    first.process.terminate();
    QVERIFY(first.finish());
    // A picture the unplugging cut off is said to be lost with it.
    const QString lostLine = cutLines > 0
        ? QStringLiteral("port lost: %1; picture 1 was unfinished and is not saved; waiting for it to come back")
        : QStringLiteral("port lost: %1; waiting for it to come back");
    // Waiting for this message makes sure the loss was noticed before the new device appears;
    // otherwise the test could pass without any waiting having taken place.
    QVERIFY2(capture.waitForError(lostLine.arg(link)), qPrintable(capture.errors()));
    QCOMPARE(capture.process.state(), QProcess::Running);

    // Plugged back: another line under the same name.
    Running second;
    // A new simulator has another pseudo-terminal, so the capture has to resolve the name afresh
    // and not remember where it led.
    QVERIFY(plugIn(second,
                   {QStringLiteral("--pty"), QStringLiteral("--full-speed"), QStringLiteral("--count"),
                    QStringLiteral("1"), QStringLiteral("--hold")},
                   link));
    const bool finished = capture.finish(ConditionBoundMs);
    const QString errors = capture.errors();
    QVERIFY2(finished, qPrintable(errors + QStringLiteral("\nthe device: ") + second.errors()));
    QCOMPARE(capture.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(capture.process.exitCode(), 0);
    QVERIFY2(errors.contains(QStringLiteral("%1 is back; receiving again").arg(link)), qPrintable(errors));
    // Whole pictures only: the cut one showed its header and was not saved.
    QStringList lines = capture.lines();
    QVERIFY(lines.size() > cutLines);
    // The dropped picture's header line lies behind the lines of the pictures completed before the
    // unplugging: at index 0 when there were none and at index 4 after one. Once it is taken out,
    // the rest is complete groups of four, as verifyPictures needs them.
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
    const SerialDevice lost = ftdiAdapter(QStringLiteral("/dev/ttyUSB0"), QString());
    const QString name = lost.path;
    // Another product with other USB numbers, moved to the same path.
    SerialDevice stranger = cp210xAdapter();
    stranger.path = name;
    stranger.stablePath.clear();
    // Starts a simulator that sends one picture and keeps its line, and stores the path of that
    // line. `line` is used again for each device, so it names the latest one.
    const auto startDevice = [](Running &sim, QString *line) {
        return sim.start(QStringLiteral("lumidex-sim"),
                         {QStringLiteral("--pty"), QStringLiteral("--full-speed"), QStringLiteral("--count"),
                          QStringLiteral("1"), QStringLiteral("--hold")})
            && sim.waitForLine([](const QString &) { return true; }, line);
    };

    Running first;
    QString line;
    QVERIFY(startDevice(first, &line));
    Running capture;
    presentDevices(capture, {lost});
    capture.deviceLines.insert(name, line);
    QVERIFY(capture.start(QStringLiteral("lumidex-capture"),
                          {QStringLiteral("--port"), name, QStringLiteral("--reconnect"),
                           QStringLiteral("--reconnect-interval"), SpacedLooks, QStringLiteral("--count"),
                           QStringLiteral("2"), QStringLiteral("--dir"), m_pictures}));
    QVERIFY(capture.waitForLine([](const QString &line) { return line == QStringLiteral("受信待ち"); }));
    // Used to reach into the capture's namespace from outside, where its devices are changed while
    // it runs.
    const qint64 pid = capture.process.processId();
    // The device is taken from the capture's list and only then does its line die, so a look in
    // between finds no device under the name. The comma only serves to put terminate(), which
    // returns nothing, in front of finish().
    const auto unplug = [&](Running &sim, const SerialDevice &device) {
        return DevicesMachine::replug(pid, {device}, {}) && (sim.process.terminate(), sim.finish());
    };
    QVERIFY(unplug(first, lost));
    QVERIFY2(capture.waitForError(QStringLiteral("port lost: %1; waiting for it to come back").arg(name)),
             qPrintable(capture.errors()));

    // Another adapter takes the name: it is named, not opened, and the capture waits on.
    Running other;
    QVERIFY(startDevice(other, &line));
    QVERIFY(DevicesMachine::replug(pid, {}, {stranger}, {{name, line}}));
    // The message names both devices with their USB numbers, so the user can see which one is in
    // the way and which one is awaited.
    QVERIFY2(capture.waitForError(QStringLiteral("still waiting: another device holds %1 (%2, %3); waiting for %4, %5")
                                      .arg(name, stranger.summary(), stranger.usbIds(), lost.summary(), lost.usbIds())),
             qPrintable(capture.errors()));
    QCOMPARE(capture.process.state(), QProcess::Running);
    // Still only the picture from before the unplugging: the other adapter had one ready to send,
    // and a second file would show that its line was read.
    QCOMPARE(filesIn(m_pictures).size(), 1);
    QVERIFY(unplug(other, stranger));

    // The lost adapter is back under the name, but the system's list does not know it yet (its
    // node comes before udev's entry): it is not opened. Each look of the capture reads the
    // tty class folder to its end: twice it finds no device, and still waits.
    Running back;
    QVERIFY(startDevice(back, &line));
    // Only the node is made here, as a link to the simulator's line. The list is left alone until
    // the replug further down.
    QVERIFY(DevicesMachine::enter(pid, QStringLiteral("ln -s %1 %2").arg(DevicesMachine::shellQuoted(line), name)));
    // Watches the folder instead of sleeping for some time: the test goes on as soon as the looks
    // have happened, however slow the machine is.
    const int looks = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(looks >= 0);
    const auto closeLooks = qScopeGuard([looks] { ::close(looks); });
    // The root link of the process leads into its mount namespace; the same path without it would
    // be the folder of the real system.
    const QByteArray ttyFolder = QByteArray("/proc/") + QByteArray::number(pid) + "/root/sys/class/tty";
    // Closing a folder that was opened for reading gives this event, so one comes at the end of
    // each look. The capture looks every 200 milliseconds here, which keeps one look from running
    // into the next.
    QVERIFY(::inotify_add_watch(looks, ttyFolder.constData(), IN_CLOSE_NOWRITE) >= 0);
    // Two are needed, since the first one closed may have begun before the node was made. The
    // second began after it.
    int looked = 0;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     alignas(inotify_event) char events[4096];
                     ssize_t got;
                     // The descriptor does not block, so read() returns -1 when nothing is waiting
                     // and the inner loop ends until the next round.
                     while ((got = ::read(looks, events, sizeof events)) > 0) {
                         for (char *at = events; at < events + got;) {
                             const auto *event = reinterpret_cast<const inotify_event *>(at);
                             looked += (event->mask & IN_CLOSE_NOWRITE) ? 1 : 0;
                             // Records have different lengths: the fixed part is followed by a
                             // name of `len` bytes, so the next one is found by adding both.
                             at += sizeof(inotify_event) + event->len;
                         }
                     }
                     return looked >= 2;
                 },
                 ConditionBoundMs),
             qPrintable(capture.errors()));
    // Now the list has the adapter as well, and the capture has to open it and receive the second
    // and last picture of its count.
    QVERIFY(DevicesMachine::replug(pid, {}, {lost}, {{name, line}}));
    QVERIFY(capture.finish(ConditionBoundMs));
    const QString errors = capture.errors();
    QCOMPARE(capture.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(capture.process.exitCode(), 0);
    QVERIFY2(errors.contains(QStringLiteral("%1 is back; receiving again").arg(name)), qPrintable(errors));
    // Said once, although the other adapter stayed for several looks, and not said about the node
    // that was missing from the list.
    QCOMPARE(errors.count(QStringLiteral("another device holds")), 1);
    verifyPictures(capture.lines(), pictures, m_pictures);
}

void TestCapture::recordingHoldsWhatArrived_data()
{
    // Each row waits for a different sign that bytes were taken in before it kills the program.
    // With --trace the program reports each line as it comes; without it the answer to the
    // greeting is the only sign.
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
    // Two bytes of noise stand in front, which belong in the recording as well: it holds what
    // arrived, not only what was understood.
    const QByteArray greeting = QByteArray("\x07\xff") + SyncWord + "DEVICE\r";
    // For the traced row this is 2 + 15 + 12 + 20 * 640 = 12829 bytes, the least that has to be in
    // the file after the kill.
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
    QVERIFY2(line.waitForInputFlush(ConditionBoundMs), qPrintable(capture.errors()));
    QVERIFY(line.send(sent));
    if (traced)
        QVERIFY(
            capture.waitForLine([](const QString &text) { return text.endsWith(QLatin1String("line 20 of 240")); }));
    else
        QVERIFY(line.receive("OK\r"));

    // SIGKILL cannot be handled, so the program has no chance to write anything out at its end.
    // Bytes it still held in a buffer of its own would be missing below.
    QCOMPARE(::kill(pid_t(capture.process.processId()), SIGKILL), 0);
    QVERIFY(capture.finish());
    QCOMPARE(capture.process.exitStatus(), QProcess::CrashExit);
    const QByteArray recorded = readFile(recording);
    // The file may be longer than the bytes known to be taken, but it has to be a beginning of
    // what was sent, without gaps or changes.
    QVERIFY2(recorded.size() >= taken.size(), qPrintable(QString::number(recorded.size())));
    QVERIFY(sent.startsWith(recorded));
}

void TestCapture::folderNamedByBytes_data()
{
    QTest::addColumn<bool>("relative");
    QTest::addColumn<bool>("json");
    QTest::newRow("absolute") << false << false;
    QTest::newRow("relative") << true << false;
    // A script gets the exact bytes from the event's URI; its path is text, for people.
    QTest::newRow("--json") << false << true;
}

void TestCapture::folderNamedByBytes()
{
    QFETCH(bool, relative);
    QFETCH(bool, json);
    requireSimulator();
    const QString recording = m_work.filePath(QStringLiteral("one.bin"));
    QCOMPARE(QProcess::execute(builtProgram(QStringLiteral("lumidex-sim")), {QStringLiteral("--output"), recording}),
             0);

    // "Bilder-é" written in Latin-1, as an old system names it: not UTF-8.
    const QByteArray base = QFile::encodeName(m_work.path()) + '/';
    // 0xE9 stands alone here, which is not valid UTF-8, so the name cannot be turned into text and
    // back without loss. The relative row has a folder of its own name, because the folders are
    // made in the same m_work.
    const QByteArray name = relative ? QByteArray("Bilder-\xe9-rel") : QByteArray("Bilder-\xe9");
    const QByteArray folder = base + name;
    // Made with the system call, as QDir takes its names as text and would change the byte.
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
    // The shell's printf turns \351, octal for 0xE9, into the byte itself. The shell's $0 is the
    // program, $1 the recording and $2 the folder. $3 stands without quotes, so that an empty one
    // adds no argument at all.
    capture.start(QStringLiteral("/bin/sh"),
                  {QStringLiteral("-c"), QStringLiteral("exec \"$0\" --input \"$1\" --dir \"$(printf \"$2\")\" $3"),
                   builtProgram(QStringLiteral("lumidex-capture")), recording,
                   QString::fromLatin1(relative ? "Bilder-\\351-rel" : base + "Bilder-\\351"),
                   json ? QStringLiteral("--json") : QString()});
    QVERIFY(capture.waitForFinished(ConditionBoundMs));
    const QByteArray errors = capture.readAllStandardError();
    QVERIFY2(capture.exitCode() == 0, errors.constData());

    QStringList files;
    // Read with the system calls for the same reason, as the folder's name cannot be given as
    // text. The file names in it are plain ASCII, so Latin-1 loses nothing.
    if (DIR *listing = ::opendir(folder.constData())) {
        while (const dirent *entry = ::readdir(listing)) {
            if (entry->d_name[0] != '.')
                files << QString::fromLatin1(entry->d_name);
        }
        ::closedir(listing);
    }
    QCOMPARE(files.size(), 1);
    const QByteArray file = folder + '/' + files.first().toLatin1();
    const QList<QByteArray> lines = capture.readAllStandardOutput().split('\n');
    if (json) {
        QByteArray uri;
        for (const QByteArray &line : lines) {
            // The line left empty behind the last line end gives an empty object here and is
            // passed over.
            const QJsonObject event = QJsonDocument::fromJson(line).object();
            if (event.value(QLatin1String("event")) == QLatin1String("saved"))
                uri = event.value(QLatin1String("uri")).toString().toLatin1();
        }
        QVERIFY2(uri.startsWith("file:///"), lines.join('\n').constData());
        // In the URI the odd byte is written %E9, and decoding it gives back the exact bytes of
        // the file's name. The cut of 7 characters keeps the leading slash.
        QCOMPARE(QByteArray::fromPercentEncoding(uri.mid(int(sizeof "file://") - 1)), file);
        return;
    }
    // The saved path is printed as the bytes that name the file.
    QVERIFY(lines.size() >= 3);
    // The third line of a picture is its path. It has to be absolute in both rows, also where the
    // folder was given relative to the current one.
    QCOMPARE(lines.at(2), file);
}

void TestCapture::relativePortPath_data()
{
    QTest::addColumn<QString>("port");
    // A name without any slash comes first: it is a path in the current folder and must not be
    // taken for a name under /dev.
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
    // Makes the row's folder together with a subfolder "dev", which only the last row uses. Its
    // name would mislead a program that merely looks for "dev/" in the path.
    QVERIFY(QDir().mkpath(linkFolder + QStringLiteral("/dev")));
    const QString linkPath = QDir(linkFolder).filePath(port);
    QVERIFY(QFile::link(line.slavePath(), linkPath));

    Running capture;
    // The port is given relative to this folder, while the pictures folder is absolute, so only
    // the port depends on it.
    capture.process.setWorkingDirectory(linkFolder);
    QVERIFY(capture.start(QStringLiteral("lumidex-capture"),
                          {QStringLiteral("--port"), port, QStringLiteral("--count"), QStringLiteral("1"),
                           QStringLiteral("--dir"), m_pictures}));
    QVERIFY2(line.waitForInputFlush(ConditionBoundMs), qPrintable(capture.errors()));
    QVERIFY(line.send(SyncWord + "DEVICE\r" + fullHeader(1) + patternLines(1)));
    QVERIFY(capture.finish());
    QCOMPARE(capture.process.exitCode(), 0);
    // One greeting was sent and one answer is expected. The comparison is exact, so a second
    // answer or any other byte sent to the device fails.
    QCOMPARE(line.received(), QByteArray("OK\r"));
    verifyPictures(capture.lines(), {{fullHeader(1), patternLines(1)}}, m_pictures);
}

void TestCapture::jsonEventsOfAReplay_data()
{
    QTest::addColumn<QByteArray>("language");
    QTest::addColumn<int>("fileSizeLimit"); // 0: none
    QTest::addColumn<bool>("cut");          // the recording ends inside a third picture
    // The language rows expect the very same events: names, fields and reasons must not change
    // with the user's language. An empty LANGUAGE stands for no choice.
    QTest::newRow("saved, in the program's own texts") << QByteArray() << 0 << false;
    QTest::newRow("saved, in English") << QByteArray("en") << 0 << false;
    QTest::newRow("saved, in Japanese, recording cut") << QByteArray("ja") << 0 << true;
    // A picture's file is larger than its 153600 bytes of pixels, so with a limit of 100000 no
    // picture can be written whole.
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
    // 5000 bytes are seven lines and a part of the eighth. The third picture is announced by its
    // header and then neither saved nor counted.
    if (cut)
        stream += greeting + fullHeader(3) + patternLines(3).left(5000);
    const QString recording = m_work.filePath(QStringLiteral("events-%1.bin").arg(QTest::currentDataTag()));
    QVERIFY(writeFile(recording, stream));

    Running capture;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LANGUAGE"), QString::fromLatin1(language));
    capture.process.setProcessEnvironment(env);
    // Set in the child only, between its creation and the launch, so the test's own files are not
    // limited.
    if (fileSizeLimit > 0)
        capture.process.setChildProcessModifier([fileSizeLimit] { lowerFileSizeLimit(rlim_t(fileSizeLimit)); });
    const QDateTime from = QDateTime::currentDateTimeUtc();
    QVERIFY(capture.start(
        QStringLiteral("lumidex-capture"),
        {QStringLiteral("--json"), QStringLiteral("--input"), recording, QStringLiteral("--dir"), m_pictures}));
    QVERIFY(capture.finish());
    const QDateTime to = QDateTime::currentDateTimeUtc();
    const bool saved = fileSizeLimit == 0;
    // A recording that is cut off is still replayed with status 0; only pictures that could not be
    // saved make the run fail.
    QCOMPARE(capture.process.exitCode(), saved ? 0 : 1);

    QList<QJsonObject> events;
    readEvents(capture.lines(), from, to, pictures, events);
    if (QTest::currentTestFailed())
        return;
    // Built up in the order the events have to come, so that its size is at each step the index of
    // the next one in `events`.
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
        // The path and the number in the reason are not known beforehand. They are checked by
        // themselves and then copied into the expected event, which lets the final comparison
        // cover the whole list.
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
    // The counts cover complete pictures only, so they add up to 2 also in the row with a third
    // one cut off. A reason is present only when the run failed.
    QJsonObject ended{{QStringLiteral("status"), saved ? 0 : 1},
                      {QStringLiteral("pictures"), 2},
                      {QStringLiteral("saved"), saved ? 2 : 0},
                      {QStringLiteral("not_saved"), saved ? 0 : 2}};
    if (!saved)
        ended.insert(QStringLiteral("reason"), QStringLiteral("2 picture(s) not saved"));
    expected << expectedEvent("ended", ended);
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
    // Makes a test for waitForLine from an event's name. The pointer is kept, not the text, which
    // suffices for the string literals used here.
    const auto isEvent = [](const char *name) {
        return [name](const QString &line) {
            return QJsonDocument::fromJson(line.toUtf8()).object().value(QLatin1String("event")) == QLatin1String(name);
        };
    };
    // Taken before the first program starts and again after the capture has ended, as readEvents
    // wants every event's time between the two.
    const QDateTime from = QDateTime::currentDateTimeUtc();
    Running first;
    // At the real line rate a picture takes seconds: the unplugging comes in the middle of one.
    QVERIFY(plugIn(first, {QStringLiteral("--pty"), QStringLiteral("--pace")}, link));
    Running capture;
    QStringList arguments = {QStringLiteral("--json"), QStringLiteral("--port"), link,      QStringLiteral("--count"),
                             QStringLiteral("1"),      QStringLiteral("--dir"),  m_pictures};
    // Without these options the same unplugging ends the run, so both rows share all steps up to
    // the loss.
    if (reconnect)
        arguments << QStringLiteral("--reconnect") << QStringLiteral("--reconnect-interval") << QuickLooks;
    QVERIFY(capture.start(QStringLiteral("lumidex-capture"), arguments));
    QVERIFY(capture.waitForLine(isEvent("started")));

    QVERIFY(QFile::remove(link));
    first.process.terminate();
    QVERIFY(first.finish());
    Running second;
    if (reconnect) {
        // The new device is plugged in only after the loss was told. In the other row `second` is
        // never started, and its destructor has nothing to do.
        QVERIFY2(capture.waitForLine(isEvent("lost")), qPrintable(capture.errors()));
        QVERIFY(plugIn(second,
                       {QStringLiteral("--pty"), QStringLiteral("--full-speed"), QStringLiteral("--count"),
                        QStringLiteral("1"), QStringLiteral("--hold")},
                       link));
    }
    QVERIFY(capture.finish(ConditionBoundMs));
    const QDateTime to = QDateTime::currentDateTimeUtc();
    QCOMPARE(capture.process.exitCode(), reconnect ? 0 : 1);

    QList<QJsonObject> events;
    readEvents(capture.lines(), from, to, pictures, events);
    if (QTest::currentTestFailed())
        return;
    // Used twice when reconnecting: the new device starts again with its first picture, and the
    // dropped one gave its number back, so both events are equal.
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
    // The dropped picture appears in none of the counts, not even under not_saved, which is for
    // complete pictures whose file could not be written.
    QJsonObject ended{{QStringLiteral("status"), reconnect ? 0 : 1},
                      {QStringLiteral("pictures"), reconnect ? 1 : 0},
                      {QStringLiteral("saved"), reconnect ? 1 : 0},
                      {QStringLiteral("not_saved"), 0}};
    if (!reconnect)
        ended.insert(QStringLiteral("reason"),
                     QStringLiteral("port lost: %1; picture 1 was unfinished and is not saved").arg(link));
    expected << expectedEvent("ended", ended);
    QVERIFY2(events == expected, qPrintable(describe(events) + QStringLiteral("\n---\n") + describe(expected)));
}

void TestCapture::endedEventOfAFailedRun_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("reason");
    const QString missing = m_work.filePath(QStringLiteral("no-such-tty"));
    // Before the run: the folder check.
    QTest::newRow("missing folder") << QStringList{QStringLiteral("--port"), missing, QStringLiteral("--dir"),
                                                   QStringLiteral("/nonexistent/lumidex")}
                                    << QStringLiteral("no such folder");
    // In the run: the port.
    QTest::newRow("nonexistent port") << QStringList{QStringLiteral("--port"), missing, QStringLiteral("--dir"),
                                                     m_pictures}
                                      << QStringLiteral("cannot open %1: no such device").arg(missing);
}

void TestCapture::endedEventOfAFailedRun()
{
    // Whatever ends the run, its last line has the counts, and a failed one says why.
    QFETCH(QStringList, arguments);
    QFETCH(QString, reason);
    Running capture;
    // --json is put in front of each row's arguments, so a failure found before anything was
    // opened has to be told as an event too.
    QVERIFY(capture.start(QStringLiteral("lumidex-capture"), QStringList{QStringLiteral("--json")} + arguments));
    QVERIFY(capture.finish());
    QCOMPARE(capture.process.exitCode(), 1);
    const QStringList lines = capture.lines();
    QVERIFY(!lines.isEmpty());
    // Only the last line is looked at, whatever events came before it.
    QJsonObject ended = QJsonDocument::fromJson(lines.constLast().toUtf8()).object();
    QVERIFY2(ended.take(QStringLiteral("time")).isString(), qPrintable(lines.constLast()));
    // The same text has to be on standard error, so a person and a script are told the same cause.
    // It is taken out along with the time, and what is left is compared whole: any further field
    // would fail.
    const QString said = ended.take(QStringLiteral("reason")).toString();
    QVERIFY2(said.contains(reason), qPrintable(lines.constLast()));
    QVERIFY2(capture.errors().contains(said), qPrintable(capture.errors()));
    QCOMPARE(ended,
             (QJsonObject{{QStringLiteral("event"), QStringLiteral("ended")},
                          {QStringLiteral("status"), 1},
                          {QStringLiteral("pictures"), 0},
                          {QStringLiteral("saved"), 0},
                          {QStringLiteral("not_saved"), 0}}));
}

void TestCapture::homeFolderInDir()
{
    // As capture.env gives it to the service, where no shell expands "~".
    const QString home = m_work.filePath(QStringLiteral("tilde-home"));
    QVERIFY(QDir().mkpath(home + QStringLiteral("/captures")));
    const QString recording = m_work.filePath(QStringLiteral("for-tilde.bin"));
    QVERIFY(writeFile(recording, SyncWord + "DEVICE\r" + fullHeader(1) + patternLines(1)));
    Running capture;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    capture.process.setProcessEnvironment(env);
    // Had the "~" been taken literally, it would have been looked for in this folder.
    capture.process.setWorkingDirectory(m_pictures);
    QVERIFY(
        capture.start(QStringLiteral("lumidex-capture"),
                      {QStringLiteral("--input"), recording, QStringLiteral("--dir"), QStringLiteral("~/captures")}));
    QVERIFY(capture.finish());
    QCOMPARE(capture.process.exitCode(), 0);
    QCOMPARE(filesIn(home + QStringLiteral("/captures")).size(), 1);
    // Nothing under a folder named "~" where it ran.
    QVERIFY(filesIn(m_pictures).isEmpty());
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
    // Otherwise a setting of the user who runs the test could lead to their real user-dirs.dirs
    // and from there to their own pictures folder.
    env.remove(QStringLiteral("XDG_CONFIG_HOME"));
    capture.process.setProcessEnvironment(env);
    // The umask applies to the child alone. A folder asked for with 0777 comes out as 0777 & ~027
    // = 0750: everything for the owner, reading and entering for the group, nothing for others.
    capture.process.setChildProcessModifier([] { ::umask(027); });
    QVERIFY(capture.start(QStringLiteral("lumidex-capture"),
                          {QStringLiteral("--input"), recording, QStringLiteral("--pictures")}));
    QVERIFY(capture.finish());
    QVERIFY2(capture.process.exitCode() == 0, qPrintable(capture.errors()));
    const QString pictures = home + QStringLiteral("/Pictures");
    // Qt keeps each class of permissions in a hexadecimal digit of its own, so the mask covers
    // owner, user, group and others. The "user" flags are those of the one who asks, here the
    // owner, and so repeat the owner's.
    QCOMPARE(QFileInfo(pictures).permissions() & 0x7777,
             QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser
                 | QFile::ExeUser | QFile::ReadGroup | QFile::ExeGroup);
    verifyPictures(capture.lines(), {{fullHeader(1), patternLines(1)}}, pictures);

    // A folder the user names is never made.
    const QString named = m_work.filePath(QStringLiteral("named-but-missing"));
    // The contrast to --pictures: a folder that was named and does not exist may be a slip in
    // typing, so the run is refused with status 1 and nothing is made.
    Running refused;
    QVERIFY(refused.start(QStringLiteral("lumidex-capture"),
                          {QStringLiteral("--input"), recording, QStringLiteral("--dir"), named}));
    QVERIFY(refused.finish());
    QCOMPARE(refused.process.exitCode(), 1);
    QVERIFY(!QFileInfo::exists(named));
}

void TestCapture::savesOntoAFatStick()
{
    FatStick stick;
    QString why;
    // Mounting needs rights that not every machine gives, and `why` carries the cause. FAT has no
    // hard links, so a file cannot be linked in under its name there as it is on the test's usual
    // file system.
    if (!stick.mount(m_work.path(), why))
        CANNOT_RUN(qPrintable(why));
    QList<WirePicture> pictures;
    QByteArray stream;
    for (int number = 1; number <= 3; ++number) {
        pictures.append({fullHeader(quint8(number)), patternLines(number)});
        stream += SyncWord + "DEVICE\r" + pictures.last().header + pictures.last().lines;
    }
    const QString recording = m_work.filePath(QStringLiteral("for-the-stick.bin"));
    QVERIFY(writeFile(recording, stream));

    // Two runs: the second's names step past the first's files, which the stick holds.
    for (int run = 0; run < 2; ++run) {
        // Replays the same recording, so the second run saves the same three pictures again. It
        // may fall into the same second as the first, and must not overwrite its files.
        Running capture;
        QVERIFY(capture.start(QStringLiteral("lumidex-capture"),
                              {QStringLiteral("--input"), recording, QStringLiteral("--dir"), stick.path()}));
        QVERIFY(capture.finish());
        QVERIFY2(capture.process.exitCode() == 0, qPrintable(capture.errors()));
        QStringList lines = capture.lines();
        QCOMPARE(lines.size(), 4 * pictures.size());
        for (qsizetype i = 0; i < pictures.size(); ++i) {
            const QString saved = lines.at(4 * i + 2);
            QVERIFY2(saved.startsWith(stick.path() + QLatin1Char('/')), qPrintable(saved));
            QVERIFY2(readFile(saved) == ExpectedBitmap::fileFor(pictures.at(i).lines), qPrintable(saved));
        }
        // Every file whole and nothing else, no temporary file left behind.
        QVERIFY2(filesIn(stick.path()).size() == (run + 1) * pictures.size(),
                 qPrintable(filesIn(stick.path()).join(u' ')));
    }
}

void TestCapture::failedSaveLeavesItsNameToTheNext_data()
{
    QTest::addColumn<QString>("output");
    // The two rows take different ways to the file, so the rule about the name is checked for
    // both.
    QTest::newRow("saved by the pool, told as JSON") << QStringLiteral("--json");
    QTest::newRow("written in place, traced") << QStringLiteral("--trace");
}

void TestCapture::failedSaveLeavesItsNameToTheNext()
{
    // The stick goes away and comes back within one second: the picture saved then takes the
    // name the failed one would have had, under its own number.
    QFETCH(QString, output);
#ifdef __SANITIZE_ADDRESS__
    QSKIP("faketime's preloaded library and the address sanitizer's runtime do not go together");
#endif
    const QString faketime = fakeTimeLibrary();
    if (faketime.isEmpty())
        CANNOT_RUN(qPrintable(QStringLiteral("needs faketime (package faketime)")));
    // Decides how the lines are read below: as events, or as trace text with "saved: " in it.
    const bool json = output == QLatin1String("--json");
    PseudoTerminal line(PseudoTerminal::PacketMode);
    QVERIFY(line.isOpen());
    Running capture;
    QVERIFY(startAtStoppedClock(capture, faketime,
                                {QStringLiteral("--port"), line.slavePath(), QStringLiteral("--baud"),
                                 QStringLiteral("115200"), QStringLiteral("--dir"), m_pictures, output}));
    QVERIFY2(line.waitForInputFlush(ConditionBoundMs), qPrintable(capture.errors()));
    // The first name for the second at which the clock stands. A second picture in that second
    // would be given a variant with "_2", were the first name taken.
    const QString name = m_pictures + QStringLiteral("/6CPD0509.BMP");
    const auto event = [](const QString &text) { return QJsonDocument::fromJson(text.toUtf8()).object(); };

    // The folder goes only after the capture has opened the port, as a missing folder would be
    // refused at the start. rmdir succeeds because nothing has been saved in it yet.
    QVERIFY(QDir().rmdir(m_pictures));
    QVERIFY(line.send(SyncWord + "DEVICE\r" + fullHeader(1) + patternLines(1)));
    QString told;
    // The folder may come back only after the failure was told, or the first picture might still
    // be saved.
    QVERIFY2(capture.waitForLine(
                 [&](const QString &text) {
                     return json ? event(text).value(QLatin1String("event")) == QLatin1String("not-saved")
                                 : text.contains(QLatin1String("not saved: "));
                 },
                 &told, ConditionBoundMs),
             qPrintable(capture.errors()));
    if (json)
        QCOMPARE(event(told).value(QLatin1String("picture")).toInt(), 1);
    QVERIFY(QDir().mkpath(m_pictures));
    QVERIFY(line.send(SyncWord + "DEVICE\r" + fullHeader(2) + patternLines(2)));
    QVERIFY2(capture.waitForLine(
                 [&](const QString &text) {
                     // "not saved: " contains "saved: ", so the trace text has to be checked for
                     // both; the line about the failed picture would otherwise pass as a success.
                     return json
                         ? event(text).value(QLatin1String("event")) == QLatin1String("saved")
                         : text.contains(QLatin1String("saved: ")) && !text.contains(QLatin1String("not saved"));
                 },
                 &told, ConditionBoundMs),
             qPrintable(capture.errors()));
    if (json) {
        // The number is the picture's own, 2, although the name is the first one of its second: a
        // failed save uses up a number but no name.
        QCOMPARE(event(told).value(QLatin1String("picture")).toInt(), 2);
        QCOMPARE(event(told).value(QLatin1String("path")).toString(), name);
    } else {
        QVERIFY2(told.endsWith(QStringLiteral("saved: ") + name), qPrintable(told));
    }
    QVERIFY(readFile(name) == ExpectedBitmap::fileFor(patternLines(2)));
    // Exactly this one file: neither a variant with "_2" nor the remains of the failed save.
    QCOMPARE(filesIn(m_pictures), QStringList{QStringLiteral("6CPD0509.BMP")});
    QCOMPARE(::kill(pid_t(capture.process.processId()), SIGTERM), 0);
    QVERIFY(capture.finish());
    // A picture was not saved: the run fails, however it was stopped.
    QCOMPARE(capture.process.exitCode(), 1);
}

void TestCapture::lostComesAfterTheSavesOfEarlierPictures()
{
    // The device is unplugged right after its last pictures: each whole picture is saved and
    // told before the loss is.
    constexpr int Pictures = 2;
    QByteArray stream;
    for (int i = 1; i <= Pictures; ++i)
        stream += SyncWord + "DEVICE\r" + fullHeader(quint8(i)) + patternLines(i);
    // Holds the two whole pictures only; the third greeting is sent separately and has no header,
    // so it is no part of this list.
    const QList<WirePicture> pictures = picturesIn(stream);
    QCOMPARE(pictures.size(), Pictures);
    // The pictures go onto a stick that stalls: their saves are under way at the unplugging.
    FatStick stick;
    QString why;
    if (!stick.mount(m_work.path(), why))
        CANNOT_RUN(qPrintable(why));
    PseudoTerminal line(PseudoTerminal::PacketMode | PseudoTerminal::CloseSlave);
    QVERIFY(line.isOpen());
    Running capture;
    const QDateTime from = QDateTime::currentDateTimeUtc();
    QVERIFY(capture.start(QStringLiteral("lumidex-capture"),
                          {QStringLiteral("--json"), QStringLiteral("--port"), line.slavePath(),
                           QStringLiteral("--baud"), QStringLiteral("115200"), QStringLiteral("--dir"), stick.path()}));
    QVERIFY2(line.waitForInputFlush(ConditionBoundMs), qPrintable(capture.errors()));
    // The greeting of one more picture, answered once all before it has been read: the
    // device is unplugged before it sends that picture's header.
    QVERIFY(stick.hold());
    QVERIFY(line.send(stream + SyncWord + "DEVICE\r"));
    // One answer for each greeting, three in all. The third comes only after everything before it
    // was read, so both pictures have been received in full when the line is closed.
    for (int reply = 0; reply <= Pictures; ++reply)
        QVERIFY2(line.receive("OK\r", ConditionBoundMs), qPrintable(QString::number(reply)));
    // Closing the test's end hangs up the line, which is what the capture sees when an adapter is
    // pulled out.
    line.closeMaster();
    // The loss is seen as soon as the line is gone, long before the stick has written a file.
    QVERIFY(stick.resume());
    // finish() has to come after resume(): the capture ends only when its saves are done, and
    // those wait for the stick.
    QVERIFY2(capture.finish(), qPrintable(capture.errors() + capture.lines().join(u'\n')));
    const QDateTime to = QDateTime::currentDateTimeUtc();
    QCOMPARE(capture.process.exitCode(), 1);
    QList<QJsonObject> events;
    readEvents(capture.lines(), from, to, pictures, events);
    if (QTest::currentTestFailed())
        return;
    // Both pictures have their saved events before "lost", and "ended" counts two saved. Picture 3
    // has no "started" event, because no header came, yet the loss names it as unfinished.
    QList<QJsonObject> expected = {
        expectedEvent("opened", {{QStringLiteral("port"), line.slavePath()}, {QStringLiteral("baud"), 115200}})};
    for (int number = 1; number <= Pictures; ++number)
        expected << expectedEvent("started",
                                  {{QStringLiteral("picture"), number},
                                   {QStringLiteral("header"), summaryOf(pictures.at(number - 1).header)}})
                 << expectedEvent("saved", {{QStringLiteral("picture"), number}});
    // The picture whose greeting was answered is under way, and dropped.
    expected << expectedEvent("lost",
                              {{QStringLiteral("port"), line.slavePath()},
                               {QStringLiteral("waiting"), false},
                               {QStringLiteral("picture"), Pictures + 1}})
             << expectedEvent("ended",
                              {{QStringLiteral("status"), 1},
                               {QStringLiteral("pictures"), Pictures},
                               {QStringLiteral("saved"), Pictures},
                               {QStringLiteral("not_saved"), 0},
                               {QStringLiteral("reason"),
                                QStringLiteral("port lost: %1; picture %2 was unfinished and is not saved")
                                    .arg(line.slavePath())
                                    .arg(Pictures + 1)}});
    QVERIFY2(events == expected, qPrintable(describe(events) + QStringLiteral("\n---\n") + describe(expected)));
}

void TestCapture::variantsKeepPictureOrder_data()
{
    QTest::addColumn<int>("programs");
    // In the second row the plain name and "_3" are taken, so the free ones are "_2" and "_4": the
    // two pictures have to take them in this order, stepping over "_3".
    QTest::addColumn<QStringList>("left"); // by another program, earlier in the same second
    QTest::newRow("two programs saving into one folder at once") << 2 << QStringList();
    QTest::newRow("past another program's names, one free between them")
        << 1 << QStringList{QStringLiteral("6CPD0509.BMP"), QStringLiteral("6CPD0509_3.BMP")};
}

void TestCapture::variantsKeepPictureOrder()
{
    // Pictures saved in one second take variants of one name; where other programs take some
    // of them, each program's pictures still take theirs in the order they completed.
    QFETCH(int, programs);
    QFETCH(QStringList, left);
#ifdef __SANITIZE_ADDRESS__
    QSKIP("faketime's preloaded library and the address sanitizer's runtime do not go together");
#endif
    const QString faketime = fakeTimeLibrary();
    if (faketime.isEmpty())
        CANNOT_RUN(qPrintable(QStringLiteral("needs faketime (package faketime)")));
    // Twelve pictures from each of two programs give many chances for them to reach for the same
    // name at the same time; for the gap between two names two pictures are enough.
    const int Pictures = programs > 1 ? 12 : 2;
    QList<WirePicture> pictures;
    QByteArray stream;
    for (int number = 1; number <= Pictures; ++number) {
        pictures.append({fullHeader(quint8(number)), patternLines(number)});
        stream += SyncWord + "DEVICE\r" + pictures.last().header + pictures.last().lines;
    }
    const QString recording = m_work.filePath(QStringLiteral("twelve.bin"));
    QVERIFY(writeFile(recording, stream));
    // The content is not a picture, so a file overwritten or read by mistake would not pass the
    // comparison below.
    for (const QString &name : std::as_const(left))
        QVERIFY(writeFile(m_pictures + QLatin1Char('/') + name, "another program's"));
    std::vector<std::unique_ptr<Running>> runs;
    // All programs are started before any is waited for, so that they really save at the same
    // time.
    for (int run = 0; run < programs; ++run) {
        Running &capture = *runs.emplace_back(std::make_unique<Running>());
        QVERIFY(startAtStoppedClock(capture, faketime,
                                    {QStringLiteral("--input"), recording, QStringLiteral("--dir"), m_pictures}));
    }
    // The variant's number is captured where there is one. The plain name has none and counts as
    // variant 1.
    static const QRegularExpression variantOf(QStringLiteral("/6CPD0509(?:_(\\d+))?\\.BMP$"));
    for (const std::unique_ptr<Running> &run : runs) {
        Running &capture = *run;
        QVERIFY(capture.finish());
        QVERIFY2(capture.process.exitCode() == 0, qPrintable(capture.errors()));
        const QStringList lines = capture.lines();
        QCOMPARE(lines.size(), 4 * Pictures);
        int last = 0;
        for (int i = 0; i < Pictures; ++i) {
            const QString saved = lines.at(4 * i + 2);
            const QRegularExpressionMatch match = variantOf.match(saved);
            QVERIFY2(match.hasMatch(), qPrintable(saved));
            const int variant = match.captured(1).isEmpty() ? 1 : match.captured(1).toInt();
            // Within one program the numbers have to rise, but not without gaps, as the other
            // program or the files left there hold some of them. In the second row `last` goes
            // from 0 to 2 to 4.
            QVERIFY2(variant > last, qPrintable(lines.join(u'\n')));
            last = variant;
            // The rising numbers alone would not show a mix-up of contents, so each file is also
            // compared with the picture that was completed at that place.
            QVERIFY2(readFile(saved) == ExpectedBitmap::fileFor(pictures.at(i).lines), qPrintable(saved));
        }
    }
    // Two programs with twelve pictures leave 24 files; the other row has two pictures and the two
    // files left there, four in all. A smaller number would mean that one file replaced another.
    QCOMPARE(filesIn(m_pictures).size(), programs * Pictures + left.size());
}

QTEST_GUILESS_MAIN(TestCapture)
#include "tst_capture.moc"
