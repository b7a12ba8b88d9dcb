// SPDX-License-Identifier: MIT
// The window receiving over a pseudo-terminal as it would from the capture device: Start,
// the greeting and its answer, a whole picture drawn as it arrives, the clipboard and the
// saved file; then End in the middle of the next picture, the progress report with its stall
// notice, and a device that is unplugged.
#include "bounds.h"
#include "controls.h"
#include "receptionfixture.h"
#include "referencecolour.h"
#include "windowrig.h"
#include "windowstate.h"

#include "ui/mainunit.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

namespace {

const QByteArray Greeting = QByteArrayLiteral("\x01\x02QORVANT:LUMIDEX TEST 1.0\r");

// 5-6-5 words of a picture: red grows across, green down, blue in diagonal bands.
quint16 wireWord(int x, int row)
{
    const unsigned red = unsigned(x * 31 / 319);
    const unsigned green = unsigned(row * 63 / 239);
    const unsigned blue = unsigned(((x + row) / 8) % 32);
    return quint16(red << 11 | green << 5 | blue);
}

QByteArray lines(int first, int count)
{
    QByteArray bytes;
    bytes.reserve(count * 640);
    for (int row = first; row < first + count; ++row) {
        for (int x = 0; x < 320; ++x) {
            const quint16 word = wireWord(x, row);
            bytes.append(char(word & 0xFF));
            bytes.append(char(word >> 8));
        }
    }
    return bytes;
}

// The first row where `image` differs from the expected picture, or -1.
int firstWrongRow(const QImage &image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    if (rgb.size() != QSize(320, 240))
        return 0;
    for (int row = 0; row < 240; ++row) {
        for (int x = 0; x < 320; ++x) {
            if (rgb.pixel(x, row) != referenceRgb(wireWord(x, row)))
                return row;
        }
    }
    return -1;
}

} // namespace

class TestWindowEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void receivesPictures();
    void startAfterEndReopens();
    void unpluggedDevice();
    void progressLeavesSummaryWhole_data();
    void progressLeavesSummaryWhole();
};

void TestWindowEndToEnd::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setApplicationName(QStringLiteral("Lumidex"));
}

void TestWindowEndToEnd::receivesPictures()
{
    WindowRig rig;
    rig.useHandClock();
    openWindow(rig, rig.folder.path());
    TestWindow &window = *rig.window;
    auto *panel = control<QLabel>(window, "statusPanel");
    auto *progress = control<QLabel>(window, "progressLabel");
    auto *save = control<QPushButton>(window, "GSaveBtn");
    QCOMPARE(
        control<QComboBox>(window, "ComSel")->itemData(0, Qt::ToolTipRole).toString().section(QLatin1Char('\n'), 0, 0),
        rig.device.slavePath());

    QTest::mouseClick(control<QPushButton>(window, "StartBtn"), Qt::LeftButton);
    QVERIFY2(rig.messages.isEmpty(), qPrintable(rig.messages.join(QLatin1Char('\n'))));
    QVERIFY(portOpen(window));
    QCOMPARE(window.windowTitle(), QStringLiteral("Lumidex2 -受信待ち-"));
    QCOMPARE(panel->text(), QStringLiteral("受信待ち"));

    // Greeting, answer, header: the panel shows the header summary.
    QVERIFY(rig.device.send(Greeting));
    QVERIFY(rig.device.receive("OK\r"));
    QVERIFY(rig.device.send(Stream::header(153612)));
    QTRY_COMPARE_WITH_TIMEOUT(panel->text(), QStringLiteral("153612 = 1:2:3:4:5:6:7:8"), ConditionBoundMs);
    QCOMPARE(window.windowTitle(), QStringLiteral("Lumidex2 -受信中-"));

    // The first half: drawn as it arrives, with the progress at the panel's right end.
    QVERIFY(rig.device.send(lines(0, 120)));
    QTRY_COMPARE_WITH_TIMEOUT(linesReceived(window), 120, ConditionBoundMs);
    QCOMPARE(viewerPicture(window).pixel(319, 119), referenceRgb(wireWord(319, 119)));
    QCOMPARE(viewerPicture(window).pixel(300, 121), qRgb(0, 0, 0)); // not reached yet
    QTRY_VERIFY_WITH_TIMEOUT(progress->isVisible(), ConditionBoundMs);
    QTRY_COMPARE_WITH_TIMEOUT(progress->text(), QStringLiteral("120/240"),
                              ConditionBoundMs); // refreshed a few times a second
    QCOMPARE(progress->parentWidget(), panel);
    // Inside the panel's frame, at its right end, right-aligned.
    QVERIFY(panel->contentsRect().contains(progress->geometry()));
    QVERIFY(progress->geometry().right() >= panel->contentsRect().right() - 4);
    QVERIFY(progress->alignment() & Qt::AlignRight);

    // The rest: completion puts the picture on the clipboard and into the folder.
    QVERIFY(rig.device.send(lines(120, 120)));
    QTRY_COMPARE_WITH_TIMEOUT(window.picturesCompleted(), qint64(1), ConditionBoundMs);
    // The save ends on a thread of its own; its end brings the status back to waiting.
    QTRY_COMPARE_WITH_TIMEOUT(panel->text(), QStringLiteral("受信待ち"), ConditionBoundMs);
    QCOMPARE(firstWrongRow(viewerPicture(window)), -1);
    QCOMPARE(firstWrongRow(QGuiApplication::clipboard()->image()), -1);
    const QStringList files = QDir(rig.folder.path()).entryList({QStringLiteral("*.BMP")}, QDir::Files);
    QCOMPARE(files.size(), 1);
    QCOMPARE(files.first().size(), 12);
    const QString file = rig.folder.filePath(files.first());
    QCOMPARE(QFileInfo(file).size(), qint64(230454));
    QCOMPARE(firstWrongRow(QImage(file, "BMP")), -1);
    QVERIFY(save->isEnabled());
    QCOMPARE(window.windowTitle(), QStringLiteral("Lumidex2 -受信待ち-"));
    QCOMPARE(panel->text(), QStringLiteral("受信待ち"));
    QTRY_VERIFY_WITH_TIMEOUT(progress->isHidden(), ConditionBoundMs);

    // What the events so far changed is laid out before the picture is taken.
    QCoreApplication::processEvents();
    QVERIFY(window.grab().save(QStringLiteral(LUMIDEX_BIN_DIR "/window.png")));

    // End while waiting for the next picture leaves Save enabled.
    QTest::mouseClick(control<QPushButton>(window, "endBtn"), Qt::LeftButton);
    QVERIFY(save->isEnabled());
    QCOMPARE(window.windowTitle(), QStringLiteral("Lumidex2 "));
    QCOMPARE(panel->text(), QStringLiteral("受信中止"));

    // A second picture, ended half-way: Save stays disabled, nothing more is saved.
    QTest::mouseClick(control<QPushButton>(window, "StartBtn"), Qt::LeftButton);
    QVERIFY(portOpen(window));
    QVERIFY(!save->isEnabled());
    QVERIFY(rig.device.send(Greeting));
    QVERIFY(rig.device.receive("OK\r"));
    QVERIFY(rig.device.send(Stream::header(153612) + lines(0, 100)));
    QTRY_COMPARE_WITH_TIMEOUT(linesReceived(window), 100, ConditionBoundMs);
    QTRY_COMPARE_WITH_TIMEOUT(progress->text(), QStringLiteral("100/240"), ConditionBoundMs);

    // The second in which the lines came, then three without a byte: the stall is reported
    // until bytes flow again.
    window.progressTick();
    for (int tick = 0; tick < TMainForm::StallSeconds; ++tick) {
        rig.handClockMs += 1000;
        window.progressTick();
    }
    QCOMPARE(progress->text(), QStringLiteral("stalled at line 100 of 240"));
    QVERIFY(progress->toolTip().contains(QStringLiteral("0 bytes/s")));
    QVERIFY(progress->toolTip().contains(QStringLiteral("CTS")));
    QVERIFY(rig.device.send(lines(100, 1)));
    QTRY_COMPARE_WITH_TIMEOUT(progress->text(), QStringLiteral("101/240"), ConditionBoundMs);

    QTest::mouseClick(control<QPushButton>(window, "endBtn"), Qt::LeftButton);
    QVERIFY(!save->isEnabled());
    QVERIFY(!portOpen(window));
    QVERIFY(progress->isHidden());
    QCOMPARE(QDir(rig.folder.path()).entryList({QStringLiteral("*.BMP")}, QDir::Files).size(), 1);
    QCOMPARE(window.picturesCompleted(), qint64(1));
    // The partial picture stays drawn: new rows over the old picture's.
    QCOMPARE(viewerPicture(window).pixel(0, 50), referenceRgb(wireWord(0, 50)));
    QVERIFY(rig.messages.isEmpty());
}

void TestWindowEndToEnd::startAfterEndReopens()
{
    WindowRig rig;
    openWindow(rig, QString());
    TestWindow &window = *rig.window;
    auto *start = control<QPushButton>(window, "StartBtn");
    auto *end = control<QPushButton>(window, "endBtn");

    QTest::mouseClick(start, Qt::LeftButton);
    QVERIFY(portOpen(window));
    QVERIFY(!start->isEnabled() && end->isEnabled());
    QVERIFY(!control<QComboBox>(window, "ComSel")->isEnabled());
    QVERIFY(!control<QComboBox>(window, "BpsSel")->isEnabled());
    QVERIFY(control<QCheckBox>(window, "AutoSaveChk")->isEnabled());

    QTest::mouseClick(end, Qt::LeftButton);
    QVERIFY(start->isEnabled() && !end->isEnabled());
    QVERIFY(control<QComboBox>(window, "ComSel")->isEnabled());
    QVERIFY(control<QComboBox>(window, "BpsSel")->isEnabled());
    QVERIFY(!portOpen(window));

    // A fresh port: the greeting is answered again.
    QTest::mouseClick(start, Qt::LeftButton);
    QVERIFY(portOpen(window));
    QVERIFY(rig.device.send(Greeting));
    QVERIFY(rig.device.receive("OK\r"));
    QVERIFY(rig.messages.isEmpty());
}

void TestWindowEndToEnd::unpluggedDevice()
{
    WindowRig rig;
    openWindow(rig, QString());
    TestWindow &window = *rig.window;
    QTest::mouseClick(control<QPushButton>(window, "StartBtn"), Qt::LeftButton);
    QVERIFY(portOpen(window));
    QVERIFY(rig.device.send(Greeting));
    QVERIFY(rig.device.receive("OK\r"));
    QVERIFY(rig.device.send(Stream::header(153612) + lines(0, 10)));
    QTRY_COMPARE_WITH_TIMEOUT(linesReceived(window), 10, ConditionBoundMs);

    rig.device.closeMaster();
    QTRY_VERIFY_WITH_TIMEOUT(!portOpen(window), ConditionBoundMs);
    // The window waits for the device to come back: only End can be pressed, to stop waiting.
    auto *start = control<QPushButton>(window, "StartBtn");
    auto *end = control<QPushButton>(window, "endBtn");
    auto *progress = control<QLabel>(window, "progressLabel");
    QVERIFY(!start->isEnabled());
    QVERIFY(end->isEnabled());
    QVERIFY(!control<QComboBox>(window, "ComSel")->isEnabled());
    QCOMPARE(window.windowTitle(), QStringLiteral("Lumidex2 "));
    const QString lostText = QStringLiteral("ポート切断: ") + rig.device.slavePath();
    QCOMPARE(control<QLabel>(window, "statusPanel")->text(), lostText);
    // The cut picture's progress gives way to the waiting, a note beside the status text.
    QVERIFY(!progress->isVisible());
    auto *note = control<QLabel>(window, "noteLabel");
    QVERIFY(note->isVisible());
    QCOMPARE(note->toolTip(), QStringLiteral("unfinished picture not saved; waiting for the port"));

    QTest::mouseClick(end, Qt::LeftButton);
    QVERIFY(start->isEnabled() && !end->isEnabled());
    QCOMPARE(window.windowTitle(), QStringLiteral("Lumidex2 "));
    QCOMPARE(control<QLabel>(window, "statusPanel")->text(), QStringLiteral("受信中止"));
    QVERIFY(progress->isHidden());
}

void TestWindowEndToEnd::progressLeavesSummaryWhole_data()
{
    QTest::addColumn<bool>("stalled");
    QTest::newRow("receiving") << false;
    QTest::newRow("stalled") << true;
}

void TestWindowEndToEnd::progressLeavesSummaryWhole()
{
    QFETCH(bool, stalled);
    WindowRig rig;
    rig.useHandClock();
    openWindow(rig, rig.folder.path());
    TestWindow &window = *rig.window;
    auto *panel = control<QLabel>(window, "statusPanel");
    auto *progress = control<QLabel>(window, "progressLabel");
    QTest::mouseClick(control<QPushButton>(window, "StartBtn"), Qt::LeftButton);
    QVERIFY(rig.device.send(Greeting));
    QVERIFY(rig.device.receive("OK\r"));
    // The longest summary a header can give.
    const QByteArray header = Stream::header(0x7FFFFFFF).left(4) + QByteArray(8, char(0xFF));
    QVERIFY(rig.device.send(header + lines(0, 10)));
    const QString summary = QStringLiteral("2147483647 = 255:255:255:255:255:255:255:255");
    QTRY_COMPARE_WITH_TIMEOUT(panel->text(), summary, ConditionBoundMs);
    QTRY_COMPARE_WITH_TIMEOUT(linesReceived(window), 10, ConditionBoundMs);
    QTRY_VERIFY_WITH_TIMEOUT(progress->isVisible(), ConditionBoundMs);
    QTRY_COMPARE_WITH_TIMEOUT(progress->text(), QStringLiteral("10/3355444"), ConditionBoundMs);
    if (stalled) {
        for (int tick = 0; tick <= TMainForm::StallSeconds; ++tick) {
            rig.handClockMs += 1000;
            window.progressTick();
        }
        QVERIFY2(progress->text().startsWith(QLatin1String("stalled")), qPrintable(progress->text()));
    }

    // What the panel shows with and without the progress: the summary's pixels are the same.
    const QImage shown = panel->grab().toImage();
    QVERIFY(window.grab().save(QStringLiteral(LUMIDEX_BIN_DIR "/progress-%1.png").arg(QTest::currentDataTag())));
    progress->hide();
    const QImage bare = panel->grab().toImage();
    progress->show();
    const QRect inner = panel->contentsRect();
    const QRgb background = bare.pixel(inner.right(), inner.center().y());
    int summaryRight = -1;
    int firstChange = -1;
    for (int x = inner.left(); x <= inner.right(); ++x) {
        for (int y = inner.top(); y <= inner.bottom(); ++y) {
            if (bare.pixel(x, y) != background)
                summaryRight = x;
            if (firstChange < 0 && shown.pixel(x, y) != bare.pixel(x, y))
                firstChange = x;
        }
    }
    QVERIFY(summaryRight > inner.width() / 2); // the summary reaches past the panel's middle
    QVERIFY(firstChange >= 0);                 // and the progress is drawn
    QVERIFY2(firstChange > summaryRight, qPrintable(QStringLiteral("%1 <= %2").arg(firstChange).arg(summaryRight)));
}

QTEST_MAIN(TestWindowEndToEnd)
#include "tst_window_e2e.moc"
