// SPDX-License-Identifier: MIT
// The status panel as a screen reader finds it: a status bar whose every change that matters
// ("complete", the saved name, a lost device) is one name change event, with the line
// progress at most once every 2 s. The events are Qt's real accessibility events: the test
// runs itself again on a display of its own with a session bus and the accessibility bus, as
// a desktop with a screen reader has, where Qt's accessibility is active.
#include "bounds.h"
#include "controls.h"
#include "receptionfixture.h"
#include "virtualdisplay.h"
#include "windowrig.h"
#include "windowstate.h"

#include "ui/mainunit.h"
#include "ui/statuspanel.h"

#include <QAccessible>
#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <cstdio>

namespace {

const char *const StageVariable = "LUMIDEX_TEST_ACCESSIBILITY_BUS";
const QString WaitingText = QStringLiteral("受信待ち");
const QDateTime PictureTime(QDate(1996, 12, 25), QTime(13, 5, 9));

// The status bar's name at each name change event it sends.
struct HeardChanges
{
    static inline QStringList names;
    static inline QObject *bar = nullptr;
    static void record(QAccessibleEvent *event)
    {
        if (event->object() == bar && event->type() == QAccessible::NameChanged)
            names << event->accessibleInterface()->text(QAccessible::Name);
    }
};
} // namespace

class TestStatusBar : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void screenReaderHearsEachChange();
    void saveFailureHeardWithItsReason();
};

void TestStatusBar::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setApplicationName(QStringLiteral("Lumidex"));
}

void TestStatusBar::screenReaderHearsEachChange()
{
    WindowRig rig;
    rig.pictureClock = [] { return PictureTime; };
    rig.useHandClock();
    openWindow(rig, rig.folder.path());
    TestWindow &window = *rig.window;
    auto *panel = control<QLabel>(window, "statusPanel");
    // The accessibility bus is taken up a moment after the start.
    QTRY_VERIFY_WITH_TIMEOUT(QAccessible::isActive(), ConditionBoundMs);
    QAccessibleInterface *bar = QAccessible::queryAccessibleInterface(panel);
    QVERIFY(bar);
    QCOMPARE(bar->role(), QAccessible::StatusBar);

    HeardChanges::bar = panel;
    HeardChanges::names.clear();
    QAccessible::installUpdateHandler(&HeardChanges::record);
    const auto restore = qScopeGuard([] { QAccessible::installUpdateHandler(nullptr); });
    QTest::mouseClick(control<QPushButton>(window, "StartBtn"), Qt::LeftButton);
    QVERIFY(rig.device.send(Stream::greeting()));
    QVERIFY(rig.device.receive("OK\r"));
    // Lines arrive while the clock stands still: their progress is heard once.
    QVERIFY(rig.device.send(Stream::header(Stream::totalFor(240)) + Stream::lines(1, 100)));
    QTRY_COMPARE_WITH_TIMEOUT(linesReceived(window), 100, ConditionBoundMs);
    rig.handClockMs += StatusPanel::SpokenProgressMs;
    // Two seconds later, once more.
    QVERIFY(rig.device.send(Stream::lines(1, 240).mid(100 * 640, 50 * 640)));
    QTRY_COMPARE_WITH_TIMEOUT(linesReceived(window), 150, ConditionBoundMs);
    QTRY_COMPARE_WITH_TIMEOUT(control<QLabel>(window, "progressLabel")->text(), QStringLiteral("150/240"),
                              ConditionBoundMs);
    QVERIFY(rig.device.send(Stream::lines(1, 240).mid(150 * 640)));
    QTRY_COMPARE_WITH_TIMEOUT(panel->text(), WaitingText, ConditionBoundMs);

    const QString summary = QStringLiteral("153612 = 1:2:3:4:5:6:7:8");
    QStringList progress;
    for (const QString &name : std::as_const(HeardChanges::names)) {
        if (name.startsWith(summary + QStringLiteral(" — ")))
            progress << name;
    }
    QVERIFY2(progress.size() == 2, qPrintable(HeardChanges::names.join(QLatin1Char('\n'))));
    // The picture's end: three changes, each heard.
    // The note about the device in use ends each name; the saved name stays after the status.
    const QString device = QStringLiteral(" — device used: ") + rig.device.slavePath();
    QTRY_VERIFY2_WITH_TIMEOUT(HeardChanges::names.contains(QStringLiteral("受信待ち — saved 6CPD0509.BMP") + device),
                              qPrintable(HeardChanges::names.join(QLatin1Char('\n'))), ConditionBoundMs);
    QVERIFY(HeardChanges::names.indexOf(QStringLiteral("受信完了") + device)
            < HeardChanges::names.indexOf(QStringLiteral("受信待ち — saved 6CPD0509.BMP") + device));
    // One event per change: never the same name twice in a row.
    for (qsizetype i = 1; i < HeardChanges::names.size(); ++i)
        QVERIFY2(HeardChanges::names.at(i) != HeardChanges::names.at(i - 1), qPrintable(HeardChanges::names.at(i)));

    // A lost device is heard.
    HeardChanges::names.clear();
    rig.device.closeMaster();
    QTRY_VERIFY_WITH_TIMEOUT(!portOpen(window), ConditionBoundMs);
    QTRY_VERIFY2_WITH_TIMEOUT(
        !HeardChanges::names.isEmpty()
            && HeardChanges::names.first().startsWith(QStringLiteral("ポート切断: ") + rig.device.slavePath()),
        qPrintable(HeardChanges::names.join(QLatin1Char('\n'))), ConditionBoundMs);
}
void TestStatusBar::saveFailureHeardWithItsReason()
{
    WindowRig rig;
    const QString missing = rig.folder.filePath(QStringLiteral("stick"));
    openWindow(rig, missing);
    TestWindow &window = *rig.window;
    auto *panel = control<QLabel>(window, "statusPanel");
    QTRY_VERIFY_WITH_TIMEOUT(QAccessible::isActive(), ConditionBoundMs);
    HeardChanges::bar = panel;
    HeardChanges::names.clear();
    QAccessible::installUpdateHandler(&HeardChanges::record);
    const auto restore = qScopeGuard([] { QAccessible::installUpdateHandler(nullptr); });
    QTest::mouseClick(control<QPushButton>(window, "StartBtn"), Qt::LeftButton);
    QVERIFY(rig.device.send(Stream::picture(1)));
    QVERIFY(rig.device.receive("OK\r"));
    QTRY_COMPARE_WITH_TIMEOUT(panel->text(), QStringLiteral("save error!!-1"), ConditionBoundMs);
    QTRY_VERIFY2_WITH_TIMEOUT(
        !HeardChanges::names.isEmpty()
            && HeardChanges::names.last().startsWith(
                QStringLiteral("save error!!-1 — No such file or directory: %1/ — Ctrl+S: save by hand").arg(missing)),
        qPrintable(HeardChanges::names.join(QLatin1Char('\n'))), ConditionBoundMs);
}

namespace {

// Runs this program again under Xvfb and a session bus of its own; its exit code.
int runOnAccessibleDesktop(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString sessionBus = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
    if (!VirtualDisplay::available() || sessionBus.isEmpty()
        || !QFileInfo::exists(QStringLiteral("/usr/libexec/at-spi-bus-launcher"))) {
        std::fprintf(stderr, "SKIP: needs Xvfb, dbus and at-spi2-core (./test.sh installs them)\n");
        return 0;
    }
    VirtualDisplay display;
    if (!display.start())
        return 1;
    QProcessEnvironment env = display.environment();
    env.insert(QString::fromLatin1(StageVariable), QStringLiteral("1"));
    // What a running screen reader turns on.
    env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    QProcess test;
    test.setProcessEnvironment(env);
    test.setProcessChannelMode(QProcess::ForwardedChannels);
    test.start(sessionBus,
               QStringList{QStringLiteral("--"), QCoreApplication::applicationFilePath()}
                   + QCoreApplication::arguments().mid(1));
    if (!test.waitForFinished(-1) || test.exitStatus() != QProcess::NormalExit)
        return 1;
    return test.exitCode();
}

} // namespace

int main(int argc, char *argv[])
{
    if (!qEnvironmentVariableIsSet(StageVariable))
        return runOnAccessibleDesktop(argc, argv);
    // The accessibility bus is there before the program, as in a desktop session.
    QProcess launcher;
    launcher.start(QStringLiteral("/usr/libexec/at-spi-bus-launcher"), {QStringLiteral("--launch-immediately")});
    const auto stopLauncher = qScopeGuard([&] {
        launcher.terminate();
        launcher.waitForFinished();
    });
    if (!launcher.waitForStarted())
        return 1;
    bool busUp = false;
    for (int attempt = 0; attempt < 200 && !busUp; ++attempt) {
        QProcess ask;
        ask.start(QStringLiteral("dbus-send"),
                  {QStringLiteral("--session"), QStringLiteral("--print-reply"), QStringLiteral("--dest=org.a11y.Bus"),
                   QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus.GetAddress")});
        busUp =
            ask.waitForFinished(ConditionBoundMs) && ask.exitStatus() == QProcess::NormalExit && ask.exitCode() == 0;
        if (!busUp)
            QThread::msleep(100);
    }
    if (!busUp)
        return 1;
    QApplication app(argc, argv);
    TestStatusBar test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_statusbar.moc"
