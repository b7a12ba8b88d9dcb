// SPDX-License-Identifier: MIT
// The serial port link on pseudo-terminals: the line settings it really gives the device,
// port names, a whole picture received through it, and a device that vanishes mid-picture.
#include "bounds.h"
#include "expectedbitmap.h"
#include "pseudoterminal.h"
#include "receptionfixture.h"
#include "serialdevicelist.h"

#include "picture/picturesaver.h"
#include "reception/receptionsession.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <termios.h>

namespace {

// Keeps the status texts a session tells and saves each picture it completes.
class TestHost
{
public:
    TestHost(const QString &folder, ReceptionSession &session)
        : m_folder(folder)
    {
        QObject::connect(&session, &ReceptionSession::statusChanged, &m_following,
                         [this](const QString &, const QString &text) { statuses << text; });
        QObject::connect(&session, &ReceptionSession::pictureCompleted, &m_following,
                         [this, &session](const FrameStore &frame) {
                             m_saver.save(frame, m_folder, [this, &session](const SaveResult &result) {
                                 if (result.saved())
                                     saved << result.path;
                                 session.pictureHandled(result.failure());
                             });
                             m_saver.settleAll();
                         });
    }

    QStringList statuses;
    QStringList saved;

private:
    QString m_folder;
    PictureSaver m_saver;
    QObject m_following;
};

// 240 lines in which every byte value occurs, control characters included: a line that
// translated CR, LF, XON/XOFF or the interrupt character would change the picture.
QByteArray allByteValuesPicture()
{
    QByteArray lines(ExpectedBitmap::WirePixelBytes, Qt::Uninitialized);
    for (int i = 0; i < lines.size(); ++i)
        lines[i] = char((i * 7 + i / 640) & 0xFF);
    return lines;
}

double cpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The program's reception session with a renderer and a saving host.
struct Station
{
    explicit Station(const QString &folder)
        : session(renderer)
        , host(folder, session)
    {
        if (!renderer.FrameStore.allocate())
            qFatal("no memory for the picture store");
        session.setReconnectInterval(TestReconnectInterval);
    }

    LineRenderer renderer;
    ReceptionSession session;
    TestHost host;
};

} // namespace

class TestSerialLink : public QObject
{
    Q_OBJECT

private slots:
    void lineSettings_data();
    void lineSettings();
    void missingDeviceLeavesStateAlone();
    void portNamesMapToDevices_data();
    void portNamesMapToDevices();
    void openingDiscardsWaitingBytes();
    void wholePictureIsSavedExactly();
    void vanishedDeviceIsReportedWithoutSpinning();
    void returningDeviceIsReopened();
    void lossOfAClosedPortSparesTheNextOne();
    void bytesReadAheadShowTheLineAlive();
    void onlyTheLostDeviceIsReopened_data();
    void onlyTheLostDeviceIsReopened();
};

void TestSerialLink::lineSettings_data()
{
    QTest::addColumn<qint32>("bitRate");
    QTest::addColumn<uint>("speed");
    QTest::newRow("115200") << 115200 << uint(B115200);
    QTest::newRow("57600") << 57600 << uint(B57600);
    QTest::newRow("38400") << 38400 << uint(B38400);
    QTest::newRow("19200") << 19200 << uint(B19200);
    QTest::newRow("9600") << 9600 << uint(B9600);
}

void TestSerialLink::lineSettings()
{
    QFETCH(qint32, bitRate);
    QFETCH(uint, speed);
    PseudoTerminal pty;
    QVERIFY(pty.isOpen());
    Station station(QString{});

    QCOMPARE(station.session.open(pty.slavePath(), bitRate), Failure());
    QVERIFY(station.session.portId() >= 0);
    QCOMPARE(station.session.position().phase, rsArm);

    termios tio{};
    QCOMPARE(::tcgetattr(pty.slave(), &tio), 0);
    QCOMPARE(uint(::cfgetispeed(&tio)), speed);
    QCOMPARE(uint(::cfgetospeed(&tio)), speed);
    QCOMPARE(tio.c_cflag & CSIZE, tcflag_t(CS8));
    QCOMPARE(tio.c_cflag & (PARENB | CSTOPB), tcflag_t(0));
    QCOMPARE(tio.c_cflag & CRTSCTS, tcflag_t(CRTSCTS));
    QVERIFY(tio.c_cflag & CREAD);
    // Bytes pass unaltered in both directions, and no byte is a control character.
    QCOMPARE(tio.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | IXON | IXOFF | IXANY), tcflag_t(0));
    QCOMPARE(tio.c_oflag & OPOST, tcflag_t(0));
    QCOMPARE(tio.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), tcflag_t(0));

    station.session.stop();
    QCOMPARE(station.session.position().phase, rsClosed);

    // The link itself: open, then closed, then nothing left to close.
    SerialLink link;
    qint16 portId = -7;
    QCOMPARE(bool(link.OpenPort(pty.slavePath(), bitRate, portId)), false);
    QVERIFY(portId >= 0);
    QVERIFY(link.isOpen());
    QCOMPARE(link.ClosePort(), false);
    QVERIFY(!link.isOpen());
    QCOMPARE(link.ClosePort(), true);
}

void TestSerialLink::missingDeviceLeavesStateAlone()
{
    Station station(QString{});
    // Mid-hunt, reached by the receiver's own steps over a stream that has nothing yet.
    ScriptedPort nothing;
    QSignalSpy starved(&station.session, &ReceptionSession::starved);
    station.session.play(nothing, 57600);
    QVERIFY(starved.wait(ConditionBoundMs));
    station.session.pause(true);
    QCOMPARE(station.session.position().phase, rsSync);
    const qint16 portId = station.session.portId();
    const Failure failure = station.session.open(QStringLiteral("/dev/lumidex-no-such-tty"), 57600);
    QVERIFY(failure);
    QVERIFY2(failure.text().contains(QLatin1String("no such device")), qPrintable(failure.text()));
    QCOMPARE(station.session.portId(), portId);
    QCOMPARE(station.session.position().phase, rsSync);

    // The link itself keeps no port open and leaves the number alone.
    SerialLink link;
    qint16 linkPortId = 5;
    const Failure linkFailure = link.OpenPort(QStringLiteral("/dev/lumidex-no-such-tty"), 57600, linkPortId);
    QCOMPARE(bool(linkFailure), true);
    QVERIFY2(linkFailure.text().contains(QLatin1String("no such device")), qPrintable(linkFailure.text()));
    QCOMPARE(linkPortId, qint16(5));
    QVERIFY(!link.isOpen());
}

void TestSerialLink::portNamesMapToDevices_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("COM1") << QStringLiteral("COM1");
    QTest::newRow("first 4 characters of COM12") << QStringLiteral("COM12");
    QTest::newRow("lower case") << QStringLiteral("com1");
}

void TestSerialLink::portNamesMapToDevices()
{
    QFETCH(QString, name);
    PseudoTerminal pty;
    QVERIFY(pty.isOpen());
    SerialLink link;
    link.portMap.setMapping({{QStringLiteral("COM1"), pty.slavePath()}});

    qint16 portId = -1;
    QCOMPARE(bool(link.OpenPort(name, 57600, portId)), false);
    // The device really is the one opened: a byte from its far end arrives.
    QVERIFY(pty.send("Z"));
    quint8 byte = 0;
    QVERIFY(QTest::qWaitFor([&] { return link.ReadComm(&byte, 1) == 1; }, ConditionBoundMs));
    QCOMPARE(byte, quint8('Z'));
    link.ClosePort();
}

void TestSerialLink::openingDiscardsWaitingBytes()
{
    PseudoTerminal pty(PseudoTerminal::RawSlave);
    QVERIFY(pty.isOpen());
    QVERIFY(pty.send("stale"));
    QVERIFY(QTest::qWaitFor(
        [&] {
            int waiting = 0;
            return ::ioctl(pty.slave(), FIONREAD, &waiting) == 0 && waiting == 5;
        },
        ConditionBoundMs));

    SerialLink link;
    qint16 portId = -1;
    QCOMPARE(bool(link.OpenPort(pty.slavePath(), 57600, portId)), false);
    QVERIFY(pty.send("fresh"));
    QByteArray got;
    QVERIFY(QTest::qWaitFor(
        [&] {
            quint8 buffer[16];
            const int n = link.ReadComm(buffer, int(sizeof buffer));
            if (n > 0)
                got.append(reinterpret_cast<const char *>(buffer), n);
            return got.size() >= 5;
        },
        ConditionBoundMs));
    QCOMPARE(got, QByteArray("fresh"));
    link.ClosePort();
}

void TestSerialLink::wholePictureIsSavedExactly()
{
    PseudoTerminal pty;
    QVERIFY(pty.isOpen());
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    Station station(folder.path() + QLatin1Char('/'));

    QCOMPARE(station.session.start(pty.slavePath(), 115200), Failure());

    QVERIFY(pty.send("\x01\x02QORVANT:LUMIDEX 2.0\r"));
    QVERIFY(pty.receive("OK\r"));
    const QByteArray lines = allByteValuesPicture();
    QVERIFY(pty.send(Stream::header(FullPictureBytes) + lines));
    QVERIFY(QTest::qWaitFor([&] { return station.session.position().picturesCompleted == 1; }, ConditionBoundMs));

    QCOMPARE(station.host.statuses.value(0), QStringLiteral("153612 = 1:2:3:4:5:6:7:8"));
    QCOMPARE(station.host.saved.size(), 1);
    QFile saved(station.host.saved.constFirst());
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    QCOMPARE(bytes.size(), ExpectedBitmap::FileBytes);
    QVERIFY(bytes == ExpectedBitmap::fileFor(lines));
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    // Exactly one reply went out.
    QCOMPARE(pty.received(), QByteArray());

    station.session.stop();
}

void TestSerialLink::vanishedDeviceIsReportedWithoutSpinning()
{
    PseudoTerminal pty;
    QVERIFY(pty.isOpen());
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    Station station(folder.path() + QLatin1Char('/'));
    QSignalSpy lost(&station.session, &ReceptionSession::lost);

    QCOMPARE(station.session.start(pty.slavePath(), 57600), Failure());
    QVERIFY(pty.send("QORVANT:\r"));
    QVERIFY(pty.receive("OK\r"));
    QVERIFY(pty.send(Stream::header(FullPictureBytes) + allByteValuesPicture().left(10 * 640 + 99)));
    QVERIFY(QTest::qWaitFor([&] { return station.session.position().line == 10; }, ConditionBoundMs));

    pty.closeMaster();
    QVERIFY(QTest::qWaitFor([&] { return lost.count() > 0; }, ConditionBoundMs));
    quint8 byte = 0;
    QVERIFY(station.session.link().ReadComm(&byte, 1) < 0);

    // A dead line must not keep the event loop busy.
    QElapsedTimer wall;
    wall.start();
    const double cpuBefore = cpuSeconds();
    QTest::qWait(1000);
    const double cpu = cpuSeconds() - cpuBefore;
    const double elapsed = double(wall.elapsed()) / 1000.0;
    QVERIFY2(cpu < 0.3 * elapsed, qPrintable(QStringLiteral("%1 s of processor time in %2 s").arg(cpu).arg(elapsed)));
    QCOMPARE(lost.count(), 1);
    QCOMPARE(station.session.position().picturesCompleted, qint64(0));
    QVERIFY(QDir(folder.path()).isEmpty());
    station.session.stop();

    // The link itself closes a line that went away.
    PseudoTerminal other;
    QVERIFY(other.isOpen());
    SerialLink link;
    QSignalSpy linkLost(&link, &SerialLink::portLost);
    qint16 portId = -1;
    QCOMPARE(bool(link.OpenPort(other.slavePath(), 57600, portId)), false);
    other.closeMaster();
    QVERIFY(linkLost.wait(ConditionBoundMs));
    QVERIFY(!link.isOpen());
    QVERIFY(link.ReadComm(&byte, 1) < 0);
}

void TestSerialLink::returningDeviceIsReopened()
{
    // The port name stands for a link, as udev makes one for an adapter and removes it when
    // the adapter is pulled.
    QTemporaryDir byId;
    QVERIFY(byId.isValid());
    const QString link = byId.filePath(QStringLiteral("usb-Lumidex_Capture_0001-if00-port0"));
    PseudoTerminal first;
    QVERIFY(first.isOpen());
    QVERIFY(QFile::link(first.slavePath(), link));
    Station station(QString{});
    ReceptionSession &session = station.session;
    session.portMap().setMapping({{QStringLiteral("COM1"), link}});
    QSignalSpy reopened(&session, &ReceptionSession::back);
    QSignalSpy failed(&session, &ReceptionSession::stillWaiting);
    QSignalSpy lost(&session, &ReceptionSession::lost);
    QCOMPARE(session.start(QStringLiteral("COM1"), 38400), Failure());

    QVERIFY(QFile::remove(link));
    first.closeMaster();
    QVERIFY(QTest::qWaitFor([&] { return lost.count() > 0; }, ConditionBoundMs));
    session.waitForReturn();
    QVERIFY(session.waitingForReturn());
    QCOMPARE(session.position().phase, rsClosed);

    // Something under the name that is no serial line: said once, and waiting goes on.
    QVERIFY(QFile::link(QStringLiteral("/dev/null"), link));
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, ConditionBoundMs);
    QVERIFY2(failed.first().first().toString().contains(link), qPrintable(failed.first().first().toString()));
    QVERIFY(session.waitingForReturn());
    QCOMPARE(reopened.count(), 0);

    // The device is back: opened with the same settings, the receiver armed and stepping.
    PseudoTerminal second;
    QVERIFY(second.isOpen());
    QVERIFY(QFile::remove(link));
    QVERIFY(QFile::link(second.slavePath(), link));
    QTRY_COMPARE_WITH_TIMEOUT(reopened.count(), 1, ConditionBoundMs);
    QVERIFY(!session.waitingForReturn());
    QCOMPARE(reopened.first().first().value<qint16>(), session.portId());
    termios tio{};
    QCOMPARE(::tcgetattr(second.slave(), &tio), 0);
    QCOMPARE(uint(::cfgetispeed(&tio)), uint(B38400));
    // The byte is the reopened port's, taken by a hunt that began afresh.
    QVERIFY(second.send("Z"));
    QVERIFY(QTest::qWaitFor(
        [&] {
            const StreamPosition at = session.position();
            return at.phase == rsSync && at.offset == 1;
        },
        ConditionBoundMs));
    session.stop();
}

void TestSerialLink::lossOfAClosedPortSparesTheNextOne()
{
    // Line A hangs up; before its loss notice is delivered, A is closed and line B opened (End
    // and Start pressed quickly, or another run's opening). The late notice is A's, not B's.
    PseudoTerminal a;
    QVERIFY(a.isOpen());
    PseudoTerminal b(PseudoTerminal::CloseSlave);
    QVERIFY(b.isOpen());
    SerialLink link;
    QSignalSpy gone(&link, &SerialLink::portLost);
    qint16 portId = -1;
    QCOMPARE(bool(link.OpenPort(a.slavePath(), 38400, portId)), false);
    a.closeMaster();
    // One turn of the event loop at a time, until the link has taken the hang-up in; the
    // notice it posts then waits for a later turn.
    quint8 byte = 0;
    const QDeadlineTimer deadline(ConditionBoundMs);
    while (link.ReadComm(&byte, 1) >= 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QVERIFY(link.ReadComm(&byte, 1) < 0);
    QCOMPARE(gone.count(), 0);
    link.ClosePort();
    QCOMPARE(bool(link.OpenPort(b.slavePath(), 38400, portId)), false);

    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QVERIFY(link.isOpen());
    QVERIFY(!b.slaveClosed());
    QCOMPARE(gone.count(), 0);
    QVERIFY(b.send("Z"));
    QVERIFY(QTest::qWaitFor([&] { return link.ReadComm(&byte, 1) == 1; }, ConditionBoundMs));
    QCOMPARE(byte, quint8('Z'));
    link.ClosePort();
}

void TestSerialLink::bytesReadAheadShowTheLineAlive()
{
    // Read errors in a row with nothing read between them mean the line is gone. While the
    // line flows the link reads bytes ahead of QSerialPort, whose next notification then may
    // find nothing and report a read error: bytes read ahead are bytes read, and the errors
    // before them must not count towards losing a line that delivers. A pseudo-terminal gives
    // no read error on demand, so the link's port reports them as it would.
    PseudoTerminal pty;
    QVERIFY(pty.isOpen());
    SerialLink link;
    QSignalSpy lost(&link, &SerialLink::portLost);
    QSignalSpy arrived(&link, &SerialLink::bytesArrived);
    qint16 portId = -1;
    QCOMPARE(bool(link.OpenPort(pty.slavePath(), 115200, portId)), false);
    auto *const port = link.findChild<QSerialPort *>();
    QVERIFY(port);
    const auto readError = [port] { emit port->errorOccurred(QSerialPort::ReadError); };

    // More than the port's buffer holds: once the port has read its part, the rest waits on
    // the line, and no event loop runs from here on to read it but the link's read-ahead.
    const int sent = int(4 * SerialLink::ReceiveQueueBytes);
    QVERIFY(pty.send(QByteArray(sent, 'x')));
    QTRY_VERIFY_WITH_TIMEOUT(arrived.count() > 0, ConditionBoundMs);
    // The kernel hands bytes on to the line a moment after they were written: the rest is
    // waited for on the line itself, not in the event loop.
    pollfd line{pty.slave(), POLLIN, 0};
    QCOMPARE(::poll(&line, 1, ConditionBoundMs), 1);
    readError();
    readError();
    QByteArray buffer(sent, Qt::Uninitialized);
    auto *const bytes = reinterpret_cast<quint8 *>(buffer.data());
    // The port's buffer holds no more than this: what is taken beyond it came read ahead.
    int taken = 0;
    const QDeadlineTimer deadline(ConditionBoundMs);
    while (taken <= SerialLink::ReceiveQueueBytes && !deadline.hasExpired()) {
        const int n = link.ReadComm(bytes, sent);
        QVERIFY2(n >= 0, "the line counts as lost");
        taken += n;
        if (n == 0)
            (void)::poll(&line, 1, 100);
    }
    QVERIFY2(taken > SerialLink::ReceiveQueueBytes, qPrintable(QString::number(taken)));

    readError();
    QVERIFY2(link.ReadComm(bytes, sent) >= 0, "the line counts as lost");
    QCoreApplication::processEvents();
    QCOMPARE(lost.count(), 0);

    // Three in a row with nothing read in between: now the line is gone.
    readError();
    readError();
    readError();
    QVERIFY(link.ReadComm(bytes, sent) < 0);
    QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, ConditionBoundMs);
    link.ClosePort();
}

void TestSerialLink::onlyTheLostDeviceIsReopened_data()
{
    QTest::addColumn<SerialDevice>("lost");     // what the list said of the device opened
    QTest::addColumn<SerialDevice>("stranger"); // what it says of the one under the name after re-plugging
    QTest::addColumn<bool>("strangerOpened");
    const SerialDevice ftdi = ftdiAdapter();
    SerialDevice sameIdsOtherSerial = ftdi;
    sameIdsOtherSerial.serialNumber = QStringLiteral("A10K5XZZ");
    SerialDevice noSerial = cp210xAdapter();
    noSerial.serialNumber.clear();
    SerialDevice otherIds = noSerial;
    otherIds.productId = quint16(0xea70);
    QTest::newRow("another adapter") << ftdi << cp210xAdapter() << false;
    QTest::newRow("another of the same kind") << ftdi << sameIdsOtherSerial << false;
    QTest::newRow("no serial number, other ids") << noSerial << otherIds << false;
    // Nothing tells such devices apart: the name alone counts, as it always did.
    QTest::newRow("lost device without identity") << boardPort() << cp210xAdapter() << true;
}

void TestSerialLink::onlyTheLostDeviceIsReopened()
{
    QFETCH(SerialDevice, lost);
    QFETCH(SerialDevice, stranger);
    QFETCH(bool, strangerOpened);
    // A kernel name: after an unplug the next adapter plugged in takes it.
    QTemporaryDir dev;
    QVERIFY(dev.isValid());
    const QString name = dev.filePath(QStringLiteral("ttyUSB0"));
    lost.path = stranger.path = name;
    lost.stablePath.clear();
    stranger.stablePath.clear();
    auto devices = std::make_shared<FakeSerialDevices>(QList<SerialDevice>{lost});

    PseudoTerminal first;
    QVERIFY(first.isOpen());
    QVERIFY(QFile::link(first.slavePath(), name));
    Station station(QString{});
    ReceptionSession &session = station.session;
    session.setDeviceLister(devices);
    QSignalSpy reopened(&session, &ReceptionSession::back);
    QSignalSpy failed(&session, &ReceptionSession::stillWaiting);
    QSignalSpy gone(&session, &ReceptionSession::lost);
    QCOMPARE(session.start(name, 38400), Failure());

    QVERIFY(QFile::remove(name));
    devices->devices.clear();
    first.closeMaster();
    QVERIFY(QTest::qWaitFor([&] { return gone.count() > 0; }, ConditionBoundMs));
    session.waitForReturn();

    // Another adapter under the name: its lines are not touched, the slave never opened.
    PseudoTerminal other(PseudoTerminal::CloseSlave);
    QVERIFY(other.isOpen());
    QVERIFY(other.slaveClosed());
    QVERIFY(QFile::link(other.slavePath(), name));
    devices->devices = {stranger};
    if (strangerOpened) {
        QTRY_COMPARE_WITH_TIMEOUT(reopened.count(), 1, ConditionBoundMs);
        QVERIFY(!other.slaveClosed());
        session.stop();
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, ConditionBoundMs);
    const QString said = failed.first().first().toString();
    QVERIFY2(said.contains(QStringLiteral("another device holds %1").arg(name)), qPrintable(said));
    QVERIFY2(said.contains(stranger.summary().isEmpty() ? stranger.usbIds() : stranger.summary()), qPrintable(said));
    // Still waiting, over several looks, and said once.
    const int looked = devices->lookups;
    QVERIFY(QTest::qWaitFor([&] { return devices->lookups >= looked + 3; }, ConditionBoundMs));
    QVERIFY(session.waitingForReturn());
    QCOMPARE(reopened.count(), 0);
    QCOMPARE(failed.count(), 1);
    QVERIFY(other.slaveClosed());

    // The lost adapter plugged in again, under the same name.
    PseudoTerminal back(PseudoTerminal::CloseSlave);
    QVERIFY(back.isOpen());
    QVERIFY(QFile::remove(name));
    QVERIFY(QFile::link(back.slavePath(), name));
    devices->devices = {lost};
    QTRY_COMPARE_WITH_TIMEOUT(reopened.count(), 1, ConditionBoundMs);
    QVERIFY(!back.slaveClosed());
    QVERIFY(other.slaveClosed());
    session.stop();
}

QTEST_GUILESS_MAIN(TestSerialLink)
#include "tst_seriallink.moc"
