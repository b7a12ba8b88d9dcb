// The window over a pseudo-terminal when things go wrong: the disk fills while a picture is
// saved, End comes in the middle of a picture, the device vanishes. Each time the window must
// say so, keep every earlier file whole, and receive the next picture intact.
#include "../capture/expectedbitmap.h"
#include "../common/controls.h"
#include "../common/files.h"
#include "../common/filesizelimit.h"
#include "../common/windowrig.h"
#include "../receiver/receptionfixture.h"

#include "ui/mainunit.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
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
};

void TestWindowFaults::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setApplicationName(QStringLiteral("Lumidex"));
}

void TestWindowFaults::diskFullWhileSaving()
{
    WindowRig rig;
    openWindow(rig, rig.folder.path());
    TMainForm &window = *rig.window;
    auto *panel = control<QLabel>(window, "statusPanel");
    auto *save = control<QPushButton>(window, "GSaveBtn");
    window.receiver().autoSaveNamer.setClock([] { return QDateTime(QDate(1996, 12, 25), QTime(13, 5, 9)); });
    const QString earlierName = QStringLiteral("6CPD0509.BMP");
    const QByteArray earlier = expectedFile(9);
    QVERIFY(writeFile(rig.folder.filePath(earlierName), earlier));

    QTest::mouseClick(control<QPushButton>(window, "StartBtn"), Qt::LeftButton);
    QVERIFY(window.receiving());
    {
        // Room for the headers and 40000 pixel bytes.
        FileSizeLimit limit(54 + 40000);
        QVERIFY(limit.active());
        QVERIFY(rig.device.send(Stream::picture(1)));
        QVERIFY(rig.device.receive("OK\r"));
        QTRY_COMPARE(window.receiver().picturesCompleted, qint64(1));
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
    QTRY_COMPARE(window.receiver().picturesCompleted, qint64(2));
    QCOMPARE(panel->text(), WaitingText);
    QCOMPARE(entriesIn(rig.folder.path()),
             (QStringList{earlierName, QStringLiteral("6CPD0509_2.BMP"), QStringLiteral("RESCUED.BMP")}));
    QVERIFY(readFile(rig.folder.filePath(QStringLiteral("6CPD0509_2.BMP"))) == expectedFile(2));
    QVERIFY(readFile(rig.folder.filePath(earlierName)) == earlier);
    QVERIFY(rig.messages.isEmpty());
}

void TestWindowFaults::endInThePictureThenStart_data()
{
    QTest::addColumn<int>("cut");      // bytes of the abandoned picture sent before End
    QTest::addColumn<int>("state");    // where the receiver is when End comes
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
    TMainForm &window = *rig.window;
    auto *start = control<QPushButton>(window, "StartBtn");
    auto *save = control<QPushButton>(window, "GSaveBtn");
    const Receiver &receiver = window.receiver();

    QTest::mouseClick(start, Qt::LeftButton);
    const QByteArray abandoned = Stream::picture(1);
    QVERIFY(rig.device.send(abandoned.left(cut)));
    QVERIFY(rig.device.receive("OK\r"));
    QTRY_VERIFY(receiver.ReceiveState == state && receiver.LineRow == lineRow && receiver.ReadLeft == readLeft);

    QTest::mouseClick(control<QPushButton>(window, "endBtn"), Qt::LeftButton);
    QVERIFY(!window.receiving());
    QVERIFY(!save->isEnabled());
    QVERIFY(entriesIn(rig.folder.path()).isEmpty());

    QTest::mouseClick(start, Qt::LeftButton);
    QVERIFY(window.receiving());
    // The device knows nothing of End: it finishes the abandoned picture, then sends the next.
    const QByteArray rest = abandoned.mid(cut);
    QCOMPARE(rest.indexOf("QORVANT:"), -1);
    QVERIFY(rig.device.send(rest + Stream::picture(2)));
    QVERIFY(rig.device.receive("OK\r"));
    QTRY_COMPARE(receiver.picturesCompleted, qint64(1));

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
    TMainForm &window = *rig.window;
    auto *start = control<QPushButton>(window, "StartBtn");
    auto *panel = control<QLabel>(window, "statusPanel");

    QTest::mouseClick(start, Qt::LeftButton);
    QVERIFY(rig.device.send(Stream::picture(1).left(int(Stream::greeting().size()) + 12 + 10 * 640)));
    QVERIFY(rig.device.receive("OK\r"));
    QTRY_COMPARE(window.receiver().LineRow, 10);

    rig.device.closeMaster();
    QTRY_VERIFY(!window.portOpen());
    QVERIFY(!window.receiving());
    QVERIFY(start->isEnabled());
    QCOMPARE(panel->text(), QStringLiteral("ポート切断: ") + rig.device.slavePath());
    QVERIFY(entriesIn(rig.folder.path()).isEmpty());

    // Another device under the same port name.
    PseudoTerminal replugged;
    QVERIFY(replugged.isOpen());
    plugInto(window, replugged);
    QCOMPARE(control<QComboBox>(window, "ComSel")->itemData(0, Qt::ToolTipRole).toString(), replugged.slavePath());
    QTest::mouseClick(start, Qt::LeftButton);
    QVERIFY2(rig.messages.isEmpty(), qPrintable(rig.messages.join(QLatin1Char('\n'))));
    QVERIFY(window.portOpen() && window.receiving());

    QVERIFY(replugged.send(Stream::picture(3)));
    QVERIFY(replugged.receive("OK\r"));
    QTRY_COMPARE(window.receiver().picturesCompleted, qint64(1));
    const QStringList files = entriesIn(rig.folder.path());
    QCOMPARE(files.size(), 1);
    QVERIFY(readFile(rig.folder.filePath(files.first())) == expectedFile(3));
    QCOMPARE(panel->text(), WaitingText);

    QTest::mouseClick(control<QPushButton>(window, "endBtn"), Qt::LeftButton);
    QVERIFY(!window.portOpen());
}

QTEST_MAIN(TestWindowFaults)
#include "tst_windowfaults.moc"
