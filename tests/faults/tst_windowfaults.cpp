// SPDX-License-Identifier: MIT
// The window over a pseudo-terminal when things go wrong: the disk fills while a picture is
// saved, End comes in the middle of a picture, the device vanishes. Each time the window must
// say so, keep every earlier file whole, and receive the next picture intact.
#include "bounds.h"
#include "controls.h"
#include "expectedbitmap.h"
#include "files.h"
#include "filesizelimit.h"
#include "receptionfixture.h"
#include "serialdevicelist.h"
#include "trywait.h"
#include "windowrig.h"
#include "windowstate.h"

#include "serialline/linesampling.h"
#include "ui/mainunit.h"
#include "ui/statuspanel.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString WaitingText = QStringLiteral("受信待ち");

// The file a picture of the stream builder must be saved as.
QByteArray expectedFile(int picture)
{
    return ExpectedBitmap::fileFor(Stream::lines(picture, 240));
}

} // namespace

class TestWindowFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void diskFullWhileSaving();
    void endInThePictureThenStart_data();
    void endInThePictureThenStart();
    void deviceVanishesThenAnotherIsPlugged();
    void deviceUnpluggedAndPluggedBack_data();
    void deviceUnpluggedAndPluggedBack();
    void anotherAdapterUnderTheNameIsNotOpened();
    void bytesWithoutPictureAreTold();
};

void TestWindowFaults::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setApplicationName(QStringLiteral("Lumidex"));
}

void TestWindowFaults::diskFullWhileSaving()
{
    WindowRig rig;
    rig.pictureClock = [] { return QDateTime(QDate(1996, 12, 25), QTime(13, 5, 9)); };
    openWindow(rig, rig.folder.path());
    TestWindow &window = *rig.window;
    auto *panel = control<QLabel>(window, "statusPanel");
    auto *save = control<QPushButton>(window, "GSaveBtn");
    const QString earlierName = QStringLiteral("6CPD0509.BMP");
    const QByteArray earlier = expectedFile(9);
    QVERIFY(writeFile(rig.folder.filePath(earlierName), earlier));

    QTest::mouseClick(control<QPushButton>(window, "StartBtn"), Qt::LeftButton);
    QVERIFY(portOpen(window));
    {
        // Room for the headers and 40000 pixel bytes.
        FileSizeLimit limit(54 + 40000);
        QVERIFY(limit.active());
        QVERIFY(rig.device.send(Stream::picture(1)));
        QVERIFY(rig.device.receive("OK\r"));
        TRY_COMPARE(window.picturesCompleted(), qint64(1));
        // The limit holds until the save, on a thread of its own, has failed.
        TRY_COMPARE(panel->text(), QStringLiteral("save error!!40000"));
    }
    // The failure stays in view while the window waits for the next picture.
    QCOMPARE(panel->text(), QStringLiteral("save error!!40000"));
    QCOMPARE(window.windowTitle(), QStringLiteral("Lumidex2 -受信待ち-"));
    // Nothing half-written, and the earlier picture of that name untouched.
    QCOMPARE(entriesIn(rig.folder.path()), QStringList{earlierName});
    QVERIFY(readFile(rig.folder.filePath(earlierName)) == earlier);

    // With room again the picture that failed can still be saved by hand ...
    QVERIFY(save->isEnabled());
    rig.manualSavePath = rig.folder.filePath(QStringLiteral("RESCUED.BMP"));
    QTest::mouseClick(save, Qt::LeftButton);
    QVERIFY(readFile(rig.manualSavePath) == expectedFile(1));

    // ... and the next one is received and saved beside the earlier file.
    QVERIFY(rig.device.send(Stream::picture(2)));
    QVERIFY(rig.device.receive("OK\r"));
    TRY_COMPARE(window.picturesCompleted(), qint64(2));
    TRY_COMPARE(control<QLabel>(window, "statusPanel")->text(), WaitingText);
    QCOMPARE(panel->text(), WaitingText);
    QCOMPARE(entriesIn(rig.folder.path()),
             (QStringList{earlierName, QStringLiteral("6CPD0509_2.BMP"), QStringLiteral("RESCUED.BMP")}));
    QVERIFY(readFile(rig.folder.filePath(QStringLiteral("6CPD0509_2.BMP"))) == expectedFile(2));
    QVERIFY(readFile(rig.folder.filePath(earlierName)) == earlier);
    QVERIFY(rig.messages.isEmpty());
}

void TestWindowFaults::endInThePictureThenStart_data()
{
    QTest::addColumn<int>("cut");   // bytes of the abandoned picture sent before End
    QTest::addColumn<int>("state"); // where the receiver is when End comes
    QTest::addColumn<int>("lineRow");
    QTest::addColumn<int>("readLeft");

    const int header = int(Stream::greeting().size());
    QTest::newRow("in the header") << header + 5 << int(rsHeader) << 0 << 7;
    QTest::newRow("inside a line") << header + 12 + 120 * 640 + 300 << int(rsData) << 120 << 340;
}

void TestWindowFaults::endInThePictureThenStart()
{
    QFETCH(int, cut);
    QFETCH(int, state);
    QFETCH(int, lineRow);
    QFETCH(int, readLeft);

    WindowRig rig;
    openWindow(rig, rig.folder.path());
    TestWindow &window = *rig.window;
    auto *start = control<QPushButton>(window, "StartBtn");
    auto *save = control<QPushButton>(window, "GSaveBtn");
    const ReceptionSession &reception = window.reception();

    QTest::mouseClick(start, Qt::LeftButton);
    const QByteArray abandoned = Stream::picture(1);
    QVERIFY(rig.device.send(abandoned.left(cut)));
    QVERIFY(rig.device.receive("OK\r"));
    const auto reached = [&] {
        const StreamPosition at = reception.position();
        return at.phase == state && at.line == lineRow && at.bytesWanted() == readLeft;
    };
    TRY_VERIFY(reached());

    QTest::mouseClick(control<QPushButton>(window, "endBtn"), Qt::LeftButton);
    QVERIFY(!portOpen(window));
    QVERIFY(!save->isEnabled());
    QVERIFY(entriesIn(rig.folder.path()).isEmpty());

    QTest::mouseClick(start, Qt::LeftButton);
    QVERIFY(portOpen(window));
    // The device knows nothing of End: it finishes the abandoned picture, then sends the next.
    const QByteArray rest = abandoned.mid(cut);
    QCOMPARE(rest.indexOf("QORVANT:"), -1);
    QVERIFY(rig.device.send(rest + Stream::picture(2)));
    QVERIFY(rig.device.receive("OK\r"));
    TRY_COMPARE(reception.position().picturesCompleted, qint64(1));
    TRY_COMPARE(control<QLabel>(window, "statusPanel")->text(), WaitingText);

    const QStringList files = entriesIn(rig.folder.path());
    QCOMPARE(files.size(), 1);
    QVERIFY(readFile(rig.folder.filePath(files.first())) == expectedFile(2));
    QCOMPARE(control<QLabel>(window, "statusPanel")->text(), WaitingText);
    QVERIFY(save->isEnabled());
    QVERIFY(rig.messages.isEmpty());
}

void TestWindowFaults::deviceVanishesThenAnotherIsPlugged()
{
    WindowRig rig;
    openWindow(rig, rig.folder.path());
    TestWindow &window = *rig.window;
    auto *start = control<QPushButton>(window, "StartBtn");
    auto *panel = control<QLabel>(window, "statusPanel");

    QTest::mouseClick(start, Qt::LeftButton);
    QVERIFY(rig.device.send(Stream::picture(1).left(int(Stream::greeting().size()) + 12 + 10 * 640)));
    QVERIFY(rig.device.receive("OK\r"));
    TRY_COMPARE(linesReceived(window), 10);

    rig.device.closeMaster();
    TRY_VERIFY(!portOpen(window));
    QCOMPARE(panel->text(), QStringLiteral("ポート切断: ") + rig.device.slavePath());
    QVERIFY(entriesIn(rig.folder.path()).isEmpty());

    // The user gives up waiting for it and plugs another device in under the same port name.
    QVERIFY(!start->isEnabled());
    QTest::mouseClick(control<QPushButton>(window, "endBtn"), Qt::LeftButton);
    QVERIFY(start->isEnabled());
    PseudoTerminal replugged;
    QVERIFY(replugged.isOpen());
    plugInto(window, replugged);
    QCOMPARE(
        control<QComboBox>(window, "ComSel")->itemData(0, Qt::ToolTipRole).toString().section(QLatin1Char('\n'), 0, 0),
        replugged.slavePath());
    QTest::mouseClick(start, Qt::LeftButton);
    QVERIFY2(rig.messages.isEmpty(), qPrintable(rig.messages.join(QLatin1Char('\n'))));
    QVERIFY(portOpen(window));

    QVERIFY(replugged.send(Stream::picture(3)));
    QVERIFY(replugged.receive("OK\r"));
    TRY_COMPARE(window.picturesCompleted(), qint64(1));
    TRY_COMPARE(control<QLabel>(window, "statusPanel")->text(), WaitingText);
    const QStringList files = entriesIn(rig.folder.path());
    QCOMPARE(files.size(), 1);
    QVERIFY(readFile(rig.folder.filePath(files.first())) == expectedFile(3));
    QCOMPARE(panel->text(), WaitingText);

    QTest::mouseClick(control<QPushButton>(window, "endBtn"), Qt::LeftButton);
    QVERIFY(!portOpen(window));
}

void TestWindowFaults::deviceUnpluggedAndPluggedBack_data()
{
    QTest::addColumn<bool>("endWhileWaiting");
    QTest::newRow("plugged back") << false;
    QTest::newRow("End while waiting") << true;
}

void TestWindowFaults::deviceUnpluggedAndPluggedBack()
{
    QFETCH(bool, endWhileWaiting);
    WindowRig rig;
    openWindow(rig, rig.folder.path());
    TestWindow &window = *rig.window;
    auto *start = control<QPushButton>(window, "StartBtn");
    auto *end = control<QPushButton>(window, "endBtn");
    auto *panel = control<QLabel>(window, "statusPanel");
    auto *progress = control<QLabel>(window, "progressLabel");
    // COM1 stands for a link to the line, as udev makes one for an adapter.
    QTemporaryDir byId;
    QVERIFY(byId.isValid());
    const QString link = byId.filePath(QStringLiteral("usb-Lumidex_Capture_0001-if00-port0"));
    QVERIFY(QFile::link(rig.device.slavePath(), link));
    assignPort(window, QStringLiteral("COM1"), link);

    QTest::mouseClick(start, Qt::LeftButton);
    QVERIFY(rig.device.send(Stream::picture(1).left(int(Stream::greeting().size()) + 12 + 10 * 640)));
    QVERIFY(rig.device.receive("OK\r"));
    TRY_COMPARE(linesReceived(window), 10);

    // Unplugged: the link goes and the line dies.
    QVERIFY(QFile::remove(link));
    rig.device.closeMaster();
    TRY_VERIFY(!portOpen(window));
    QCOMPARE(panel->text(), QStringLiteral("ポート切断: ") + link);
    // The cut picture's progress goes; the waiting is the panel's note.
    QVERIFY(progress->isHidden());
    QCOMPARE(control<QLabel>(window, "noteLabel")->toolTip(),
             QStringLiteral("unfinished picture not saved; waiting for the port"));
    QVERIFY(!start->isEnabled() && end->isEnabled());
    if (endWhileWaiting) {
        QTest::mouseClick(end, Qt::LeftButton);
        QCOMPARE(panel->text(), QStringLiteral("受信中止"));
    }

    // Plugged back: a new line under the same name.
    PseudoTerminal back;
    QVERIFY(back.isOpen());
    QVERIFY(QFile::link(back.slavePath(), link));
    if (endWhileWaiting) {
        // Nobody waits any more: the device stays closed until Start, over many looks' time.
        QTest::qWait(int(10 * TestReconnectInterval.count()));
        QVERIFY(!portOpen(window));
        QTest::mouseClick(start, Qt::LeftButton);
    }
    TRY_VERIFY(portOpen(window));
    QCOMPARE(window.windowTitle(), QStringLiteral("Lumidex2 -受信待ち-"));
    QCOMPARE(panel->text(), WaitingText);
    QVERIFY(progress->isHidden());
    QVERIFY(!start->isEnabled() && end->isEnabled());

    // The next picture arrives whole; the cut one left nothing behind.
    QVERIFY(back.send(Stream::picture(2)));
    QVERIFY(back.receive("OK\r"));
    TRY_COMPARE(window.picturesCompleted(), qint64(1));
    TRY_COMPARE(control<QLabel>(window, "statusPanel")->text(), WaitingText);
    const QStringList files = entriesIn(rig.folder.path());
    QCOMPARE(files.size(), 1);
    QVERIFY(readFile(rig.folder.filePath(files.first())) == expectedFile(2));
    QVERIFY2(rig.messages.isEmpty(), qPrintable(rig.messages.join(QLatin1Char('\n'))));

    QTest::mouseClick(end, Qt::LeftButton);
    QVERIFY(!portOpen(window));
}

void TestWindowFaults::anotherAdapterUnderTheNameIsNotOpened()
{
    // COM1 stands for a kernel name, which the next adapter plugged in takes after an unplug.
    QTemporaryDir dev;
    QVERIFY(dev.isValid());
    const QString name = dev.filePath(QStringLiteral("ttyUSB0"));
    const SerialDevice lost = ftdiAdapter(name, QString());
    SerialDevice stranger = cp210xAdapter();
    stranger.path = name;
    stranger.stablePath.clear();
    auto devices = std::make_shared<FakeSerialDevices>(QList<SerialDevice>{lost});
    WindowRig rig;
    rig.serialDevices = devices;
    openWindow(rig, rig.folder.path());
    TestWindow &window = *rig.window;
    auto *panel = control<QLabel>(window, "statusPanel");
    QVERIFY(QFile::link(rig.device.slavePath(), name));
    assignPort(window, QStringLiteral("COM1"), name);
    QTest::mouseClick(control<QPushButton>(window, "StartBtn"), Qt::LeftButton);
    QVERIFY(portOpen(window));

    QVERIFY(QFile::remove(name));
    devices->devices.clear();
    rig.device.closeMaster();
    TRY_VERIFY(!portOpen(window));

    // Another adapter takes the name: named, not opened.
    PseudoTerminal other(PseudoTerminal::CloseSlave);
    QVERIFY(other.isOpen());
    QVERIFY(QFile::link(other.slavePath(), name));
    devices->devices = {stranger};
    TRY_VERIFY(panel->toolTip().contains(QStringLiteral("another device holds %1").arg(name)));
    QVERIFY(!portOpen(window));
    QVERIFY(other.slaveClosed());

    // The lost adapter is back under the name.
    PseudoTerminal back;
    QVERIFY(back.isOpen());
    QVERIFY(QFile::remove(name));
    QVERIFY(QFile::link(back.slavePath(), name));
    devices->devices = {lost};
    TRY_VERIFY(portOpen(window));
    QVERIFY(other.slaveClosed());
    QVERIFY(back.send(Stream::picture(2)));
    QVERIFY(back.receive("OK\r"));
    TRY_COMPARE(window.picturesCompleted(), qint64(1));
    QTest::mouseClick(control<QPushButton>(window, "endBtn"), Qt::LeftButton);
}

// A device set to 9600 bit/s while the window listens at 57600: its greetings arrive as noise.
// The panel says so beside the designed text, names the device's rate, and the note goes once
// a picture starts.
void TestWindowFaults::bytesWithoutPictureAreTold()
{
    WindowRig rig;
    openWindow(rig, rig.folder.path());
    TestWindow &window = *rig.window;
    auto *panel = control<StatusPanel>(window, "statusPanel");
    QCOMPARE(control<QComboBox>(window, "BpsSel")->currentText(), QStringLiteral("57600"));
    QTest::mouseClick(control<QPushButton>(window, "StartBtn"), Qt::LeftButton);
    QVERIFY(portOpen(window));
    const QByteArray seen = LineSampling::seenAtRate(Stream::greeting(), 9600, 57600);
    QVERIFY(QTest::qWaitFor(
        [&] {
            if (panel->note().startsWith(QStringLiteral("no picture in ")))
                return true;
            return !rig.device.send(seen);
        },
        ConditionBoundMs));
    QVERIFY(panel->note().startsWith(QStringLiteral("no picture in ")));
    QVERIFY2(panel->note().endsWith(
                 QStringLiteral(" bytes: the device sends at 9600 bit/s, and 57600 bit/s is set here; choose 9600")),
             qPrintable(panel->note()));
    QCOMPARE(panel->text(), WaitingText);
    // Right of the designed text, not over it, and whole in its tooltip.
    auto *note = control<QLabel>(window, "noteLabel");
    QVERIFY(note->isVisible());
    QCOMPARE(note->toolTip(), panel->note());
    QVERIFY(note->x() > panel->fontMetrics().horizontalAdvance(panel->text()));
    TRY_VERIFY(panel->accessibleName().contains(panel->note()));

    QVERIFY(rig.device.send(Stream::picture(1)));
    QVERIFY(rig.device.receive("OK\r"));
    TRY_COMPARE(window.picturesCompleted(), qint64(1));
    QVERIFY(!panel->note().startsWith(QStringLiteral("no picture")));
}

QTEST_MAIN(TestWindowFaults)
#include "tst_windowfaults.moc"
