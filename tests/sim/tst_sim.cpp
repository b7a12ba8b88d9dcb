// SPDX-License-Identifier: MIT
// Tests of the device simulator: the recorded byte stream, picture fitting, the command line,
// a recording cut short by the file-size limit, and the greeting handshake on a pseudo-terminal.
#include "bounds.h"
#include "simdevice.h"

#include "filesizelimit.h"
#include "programs.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using namespace LumidexSim;

namespace {

// Set during static initialisation, before QTEST_GUILESS_MAIN has made the application object, so
// builtProgram has to work without one.
const QString simPath = builtProgram(u"lumidex-sim");

// exitCode stays -1 and both outputs stay empty when the program did not start, ran past the bound
// or crashed, so a test that expects 0, 1 or 2 fails on it.
struct RunResult
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the simulator to its end without a shell, so arguments need no quoting. QProcess empties
// the output pipes while it waits, so a recording larger than a pipe holds does not block the
// simulator.
RunResult runSim(const QStringList &arguments)
{
    QProcess process;
    process.start(simPath, arguments);
    RunResult result;
    // A failed start and a time-out both make waitForFinished return false; a crash shows only in
    // the exit status, which means something only once the process has ended.
    if (!process.waitForFinished(ConditionBoundMs) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

QImage solidImage(int width, int height, QRgb colour)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// The smallest rectangle around the pixels that are not black; an empty one if there are none,
// since uniting with an empty QRect gives the other operand. The mask drops alpha, which is 255 in
// opaque black too. A black hole inside the area goes unnoticed.
QRect nonBlackArea(const QImage &image)
{
    QRect area;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) != 0)
                area |= QRect(x, y, 1, 1);
    return area;
}

// Words are stored low byte first. With lines of 640 bytes, pixel (5, 7) starts at 7 * 640 + 5 * 2
// = 4490. The casts to quint8 matter where char is signed: 0xF8 would otherwise be extended with
// ones over the upper bits.
quint16 wordAt(const QByteArray &pixels, int x, int y)
{
    const qsizetype at = qsizetype(y) * lineBytes + x * 2;
    return quint16(quint8(pixels.at(at)) | (quint8(pixels.at(at + 1)) << 8));
}

// Reads from a non-blocking descriptor with a generous overall time-out.
class FdReader
{
public:
    // Borrows the descriptor: whoever opened it closes it, after the last read.
    explicit FdReader(int fd)
        : m_fd(fd)
    {
    }

    // Up to the carriage return that ends a greeting line; stray bytes before it may hold CRs too.
    QByteArray readGreeting()
    {
        QByteArray bytes;
        char c = 0;
        // One byte at a time, so that nothing after the carriage return is consumed: it belongs to
        // the next read. On a time-out the partial text is returned, and the callers' endsWith
        // check fails on it.
        while (readSome(&c, 1) == 1) {
            bytes.append(c);
            if (c == '\r' && bytes.indexOf(syncWord) >= 0)
                break;
        }
        return bytes;
    }

    // Returns fewer bytes than asked for when the data stops coming, so callers compare the size
    // first. The time limit starts anew with each piece that arrives.
    QByteArray readExactly(qsizetype count)
    {
        QByteArray bytes(count, Qt::Uninitialized);
        qsizetype got = 0;
        while (got < count) {
            const qsizetype n = readSome(bytes.data() + got, count - got);
            if (n <= 0)
                break;
            got += n;
        }
        bytes.truncate(got);
        return bytes;
    }

private:
    // Returns as soon as at least one byte is there, with up to max bytes, or 0 after 20 seconds
    // without any.
    qsizetype readSome(char *into, qsizetype max)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd pfd{m_fd, POLLIN, 0};
            // Short waits let the loop look at the deadline again; a poll interrupted by a signal
            // is repeated as well.
            if (::poll(&pfd, 1, 100) <= 0)
                continue;
            // A read that gives nothing or fails is tried again until the deadline, so callers see
            // a line that was closed as a time-out.
            const ssize_t n = ::read(m_fd, into, size_t(max));
            if (n > 0)
                return n;
        }
        return 0;
    }

    int m_fd;
};

// The simulator serving on a pseudo-terminal whose line the test holds open raw, as the
// program's port would; both end with it.
struct SimOnPty
{
    // Runs also when a failed check returns early from a test, so neither the descriptor nor the
    // simulator outlives it.
    ~SimOnPty()
    {
        if (fd >= 0)
            ::close(fd);
        if (sim.state() != QProcess::NotRunning) {
            sim.kill();
            sim.waitForFinished();
        }
    }

    // The simulator prints the path of its terminal as its first line of output, and that line is
    // awaited before the open. On false, what was started or opened so far is left to the
    // destructor.
    [[nodiscard]] bool start(const QStringList &arguments)
    {
        sim.start(simPath, QStringList{QStringLiteral("--pty")} + arguments);
        if (!sim.waitForStarted())
            return false;
        // waitForReadyRead may return with only part of the line, hence the loop until a whole one
        // is there.
        while (!sim.canReadLine())
            if (!sim.waitForReadyRead(ConditionBoundMs))
                return false;
        const QByteArray slavePath = sim.readLine().trimmed();
        if (!slavePath.startsWith("/dev/"))
            return false;
        // O_NOCTTY keeps the line from becoming the test's controlling terminal; O_NONBLOCK lets
        // FdReader keep its deadline, as a read never waits.
        fd = ::open(slavePath.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        // The current settings are fetched first and then changed to raw. In the usual cooked mode
        // the terminal would turn the CR that ends the greeting into a newline, echo bytes back
        // and hold input until a line is complete.
        termios tio{};
        if (fd < 0 || ::tcgetattr(fd, &tio) != 0)
            return false;
        ::cfmakeraw(&tio);
        return ::tcsetattr(fd, TCSANOW, &tio) == 0;
    }

    QProcess sim;
    // -1 until start() has opened the line; the destructor closes it, so a test only borrows it.
    int fd = -1;
};

} // namespace

// QTest runs a slot that has a _data partner once for each row of that table. The slots share no
// state, so they can run alone or in another order.
class TestSim : public QObject
{
    Q_OBJECT

private slots:
    void encodePixel_data();
    void encodePixel();
    void recordingLayout();
    void recordingCyclesImages();
    void fitPicture_data();
    void fitPicture();
    void builtinPicture();
    void commandLineErrors_data();
    void commandLineErrors();
    void recordingPastFileSizeLimit();
    void ptyHandshake();
    void ptyKeepsTheStatedRate_data();
    void ptyKeepsTheStatedRate();
};

// Five bits of red, six of green and five of blue, from the top down. For "mixed", 0x17 >> 3 = 2,
// 0x46 >> 2 = 17 and 0xA5 >> 3 = 20, so 2 << 11 | 17 << 5 | 20 = 0x1234.
void TestSim::encodePixel_data()
{
    QTest::addColumn<QRgb>("colour");
    QTest::addColumn<int>("word");
    QTest::newRow("black") << qRgb(0, 0, 0) << 0x0000;
    QTest::newRow("white") << qRgb(255, 255, 255) << 0xFFFF;
    QTest::newRow("red") << qRgb(255, 0, 0) << 0xF800;
    QTest::newRow("green") << qRgb(0, 255, 0) << 0x07E0;
    QTest::newRow("blue") << qRgb(0, 0, 255) << 0x001F;
    // 7 >> 3 and 3 >> 2 are both 0; an encoder that rounds to the nearest step would give 1 in
    // each field.
    QTest::newRow("just below one step truncates") << qRgb(7, 3, 7) << 0x0000;
    QTest::newRow("mid grey") << qRgb(0x84, 0x82, 0x84) << 0x8410;
    QTest::newRow("mixed") << qRgb(0x17, 0x46, 0xA5) << 0x1234;
}

void TestSim::encodePixel()
{
    QFETCH(QRgb, colour);
    QFETCH(int, word);
    // Qualified because inside the class the slot of the same name hides the function.
    QCOMPARE(LumidexSim::encodePixel(colour), quint16(word));
}

// Takes the stream apart at fixed places before comparing it with recordPicture, so an error
// shared by the program and that function still shows.
void TestSim::recordingLayout()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QImage image = solidImage(pictureWidth, pictureHeight, qRgb(255, 0, 0));
    // A pixel off the diagonal: the later checks of (5, 7) and (7, 5) tell swapped axes apart. The
    // next one is the last pixel of the picture, which shows a stream that ends early or is
    // shifted.
    image.setPixel(5, 7, qRgb(0, 0, 255));
    image.setPixel(319, 239, qRgb(0, 255, 0));
    const QString imageFile = dir.filePath(QStringLiteral("red.png"));
    QVERIFY(image.save(imageFile));
    const QString recordingFile = dir.filePath(QStringLiteral("stream.bin"));

    const RunResult run = runSim({QStringLiteral("--output"), recordingFile, imageFile});
    QCOMPARE(run.exitCode, 0);
    QFile file(recordingFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray stream = file.readAll();

    // Stray bytes, then the sync word and a greeting line ending in CR right before the header.
    const qsizetype sync = stream.indexOf(syncWord);
    QVERIFY(sync >= 0);
    const qsizetype cr = stream.indexOf('\r', sync);
    // The sync word takes 8 bytes, so at least one character of greeting has to stand between it
    // and the carriage return.
    QVERIFY(cr > sync + 8);
    QVERIFY(!stream.left(sync).contains('Q'));
    const QByteArray afterGreeting = stream.mid(cr + 1);
    // An exact size, so nothing may follow the picture either.
    QCOMPARE(afterGreeting.size(), qsizetype(totalBytes));
    // The length, low byte first: 0x0002580C = 153612, which is 12 header bytes and 240 lines of
    // 640.
    QCOMPARE(afterGreeting.left(4), QByteArray::fromHex("0C580200"));
    QCOMPARE(afterGreeting.mid(4, 2), QByteArray::fromHex("0100")); // picture number 1

    const QByteArray pixels = afterGreeting.mid(headerBytes);
    // Red is 0xF800, so its low byte 00 comes first.
    QCOMPARE(pixels.left(2), QByteArray::fromHex("00F8"));
    QCOMPARE(wordAt(pixels, 5, 7), quint16(0x001F));
    QCOMPARE(wordAt(pixels, 7, 5), quint16(0xF800));
    QCOMPARE(wordAt(pixels, 319, 239), quint16(0x07E0));
    QCOMPARE(stream, recordPicture(image, 1));
}

// Three pictures from two files: the images start over after the last, while the picture number
// goes on to 3.
void TestSim::recordingCyclesImages()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // 64 x 48 has the 4:3 shape of the picture, so it fills it without bars.
    const QImage first = solidImage(64, 48, qRgb(255, 255, 255));
    const QImage second = solidImage(64, 48, qRgb(0, 0, 255));
    QVERIFY(first.save(dir.filePath(QStringLiteral("a.png"))));
    QVERIFY(second.save(dir.filePath(QStringLiteral("b.png"))));

    const RunResult run =
        runSim({QStringLiteral("--count"), QStringLiteral("3"), QStringLiteral("--output"), QStringLiteral("-"),
                dir.filePath(QStringLiteral("a.png")), dir.filePath(QStringLiteral("b.png"))});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, recordPicture(first, 1) + recordPicture(second, 2) + recordPicture(first, 3));

    // Without --count the built-in picture is recorded once.
    const RunResult builtin = runSim({QStringLiteral("--output"), QStringLiteral("-")});
    QCOMPARE(builtin.exitCode, 0);
    QCOMPARE(builtin.out, recordPicture(LumidexSim::builtinPicture(1), 1));
}

// The scale is the smaller of the two ratios, and the rest is split evenly into bars. 640 x 240
// shrinks by half to 320 x 120, leaving (240 - 120) / 2 = 60 rows above; 100 x 300 shrinks to 80 x
// 240, leaving (320 - 80) / 2 = 120 columns on the left.
void TestSim::fitPicture_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("area");
    QTest::newRow("exact") << QSize(320, 240) << QRect(0, 0, 320, 240);
    QTest::newRow("wide, bars top and bottom") << QSize(640, 240) << QRect(0, 60, 320, 120);
    QTest::newRow("tall, bars left and right") << QSize(100, 300) << QRect(120, 0, 80, 240);
    QTest::newRow("small 4:3 grows to fill") << QSize(32, 24) << QRect(0, 0, 320, 240);
}

void TestSim::fitPicture()
{
    QFETCH(QSize, size);
    QFETCH(QRect, area);
    // Must not be black, or nonBlackArea could not tell the picture from the bars. A single colour
    // also has to come through the scaling unchanged, so the centre can be compared exactly.
    const QRgb colour = qRgb(200, 100, 50);
    const QImage fitted = LumidexSim::fitPicture(solidImage(size.width(), size.height(), colour));
    QCOMPARE(fitted.size(), QSize(pictureWidth, pictureHeight));
    QCOMPARE(nonBlackArea(fitted), area);
    QCOMPARE(fitted.pixel(area.center()), colour);
}

void TestSim::builtinPicture()
{
    const QImage one = LumidexSim::builtinPicture(1);
    QCOMPARE(one.size(), QSize(pictureWidth, pictureHeight));
    // Ramps end at full strength at the right edge: red, green, blue, grey from the top.
    QCOMPARE(one.pixel(319, 10), qRgb(255, 0, 0));
    QCOMPARE(one.pixel(319, 70), qRgb(0, 255, 0));
    QCOMPARE(one.pixel(319, 130), qRgb(0, 0, 255));
    QCOMPARE(one.pixel(319, 190), qRgb(255, 255, 255));
    // The picture depends on its number and on nothing else; recordingCyclesImages relies on this
    // when it compares the program's output with a picture made here.
    QVERIFY(one != LumidexSim::builtinPicture(2));
    QCOMPARE(one, LumidexSim::builtinPicture(1));
}

// Exit code 2 stands for a command line that is refused, 1 for a well-formed one whose image
// cannot be read.
void TestSim::commandLineErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("unknown option") << QStringList{"--output", "-", "--fast"} << 2;
    QTest::newRow("bad rate") << QStringList{"--output", "-", "--baud", "12345"} << 2;
    QTest::newRow("no mode") << QStringList{"--count", "1"} << 2;
    QTest::newRow("two modes") << QStringList{"--pty", "--output", "-"} << 2;
    QTest::newRow("zero count") << QStringList{"--output", "-", "--count", "0"} << 2;
    QTest::newRow("unreadable image") << QStringList{"--output", "-", "/nonexistent/picture.png"} << 1;
}

void TestSim::commandLineErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    const RunResult run = runSim(arguments);
    QCOMPARE(run.exitCode, exitCode);
    // With "--output -" the standard output is the recording, so a message there would be taken
    // for picture data.
    QVERIFY(run.out.isEmpty());
    QVERIFY(!run.err.isEmpty());
}

// Three pictures of 153638 bytes make 460914, well past the limit of 204800, which is reached
// inside the second. The modifier runs in the child before the program starts, so the test keeps
// its own limit.
void TestSim::recordingPastFileSizeLimit()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcess sim;
    // As under "ulimit -f 200", for the simulator alone, with the signal's default action.
    sim.setChildProcessModifier([] { lowerFileSizeLimit(200 * 1024); });
    sim.start(simPath,
              {QStringLiteral("--output"), dir.filePath(QStringLiteral("three.bin")), QStringLiteral("--count"),
               QStringLiteral("3")});
    QVERIFY(sim.waitForFinished(ConditionBoundMs));
    // The default action of the signal sent at the limit ends the process, which would show as a
    // crash. A normal exit means the simulator got past the signal and reported the failed write
    // itself.
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 1);
    QVERIFY(sim.readAllStandardError().contains("write failed"));
}

void TestSim::ptyHandshake()
{
    const RunResult recording = runSim({QStringLiteral("--output"), QStringLiteral("-")});
    QCOMPARE(recording.exitCode, 0);
    // Counted from the end, which leaves out the stray bytes and the greeting: over the terminal
    // these are read apart from the picture.
    const QByteArray expected = recording.out.right(totalBytes);

    SimOnPty line;
    QProcess &sim = line.sim;
    // Has to be set before the start. Only the errors go to the test's own output; the standard
    // output still carries the terminal's path to SimOnPty.
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QVERIFY(line.start({QStringLiteral("--full-speed"), QStringLiteral("--count"), QStringLiteral("1")}));
    const int fd = line.fd;

    // Thrown away unread, as opening the port throws it away, the greeting comes again.
    FdReader reader(fd);
    const QByteArray firstGreeting = reader.readGreeting();
    QVERIFY(firstGreeting.endsWith(QByteArray(syncWord) + greetingText + '\r'));
    QCOMPARE(::tcflush(fd, TCIFLUSH), 0);
    const QByteArray secondGreeting = reader.readGreeting();
    QVERIFY(secondGreeting.endsWith(QByteArray(syncWord) + greetingText + '\r'));

    // One that was read is not repeated, however late the answer (a loaded machine): a second
    // greeting would be read as the header.
    QTest::qWait(1000);
    QCOMPARE(::write(fd, reply, 3), ssize_t(3));
    const QByteArray picture = reader.readExactly(totalBytes);
    QCOMPARE(picture.size(), qsizetype(totalBytes));
    QCOMPARE(picture.left(headerBytes), expected.left(headerBytes));
    QVERIFY(picture == expected);

    // With --count 1 the simulator ends by itself after the picture; nothing here tells it to
    // stop.
    QVERIFY(sim.waitForFinished(ConditionBoundMs));
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 0);
}

void TestSim::ptyKeepsTheStatedRate_data()
{
    QTest::addColumn<QStringList>("speed");
    QTest::addColumn<QByteArray>("said");
    QTest::addColumn<bool>("paced");
    QTest::newRow("by default") << QStringList{} << QByteArray("lumidex-sim: serving at 9600 bit/s\n") << true;
    QTest::newRow("at full speed") << QStringList{QStringLiteral("--full-speed")}
                                   << QByteArray("lumidex-sim: serving at full speed, not at the line's 9600 bit/s\n")
                                   << false;
}

// What the simulator says of its rate is true: on a pseudo-terminal, which takes bytes at any
// speed, it keeps the stated rate unless told to send at full speed.
void TestSim::ptyKeepsTheStatedRate()
{
    QFETCH(QStringList, speed);
    QFETCH(QByteArray, said);
    QFETCH(bool, paced);
    // Lines of 2 bytes: a picture of 492 bytes, half a second at 9600 bit/s.
    SimOnPty line;
    // The speed option goes last and is empty in the default row, so the two rows differ in
    // nothing else.
    QVERIFY(line.start(QStringList{QStringLiteral("--baud"), QStringLiteral("9600"), QStringLiteral("--count"),
                                   QStringLiteral("1"), QStringLiteral("--line-bytes"), QStringLiteral("2")}
                       + speed));
    QProcess &sim = line.sim;
    const int fd = line.fd;
    FdReader reader(fd);
    QVERIFY(reader.readGreeting().endsWith(QByteArray(syncWord) + greetingText + '\r'));
    // Started before the reply is written, so the time measured covers the whole sending and can
    // only come out too long, which a lower bound allows.
    QElapsedTimer sending;
    sending.start();
    QCOMPARE(::write(fd, reply, 3), ssize_t(3));
    // 12 + 240 * 2 = 492 bytes, or 4920 bits on the line: 512 ms at 9600 bit/s. The check below
    // takes a tenth off for tolerance and asks for at least 461 ms.
    const int pictureBytes = headerBytes + pictureHeight * 2;
    QCOMPARE(reader.readExactly(pictureBytes).size(), qsizetype(pictureBytes));
    // Paced, the bytes cannot come faster than the line carries them: 10 bits each.
    if (paced)
        QVERIFY2(sending.elapsed() >= qint64(pictureBytes) * 10 * 1000 * 9 / 10 / 9600,
                 qPrintable(QString::number(sending.elapsed())));
    QVERIFY(sim.waitForFinished(ConditionBoundMs));
    // Read after the end, when the text is complete. Only its beginning is compared, so later
    // messages do not matter.
    QVERIFY2(sim.readAllStandardError().startsWith(said), qPrintable(said));
}

QTEST_GUILESS_MAIN(TestSim)
#include "tst_sim.moc"
