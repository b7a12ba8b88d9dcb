// SPDX-License-Identifier: MIT
// The window as a native Wayland client of weston (run through on-weston), with real input
// from xdotool and another program, wl-copy, taking the clipboard. The compositor then
// ignores the window's copy of a picture: the window must say so, and copy again once it has
// had input.
#include "bounds.h"
#include "cannotrun.h"
#include "controls.h"
#include "receptionfixture.h"
#include "virtualdisplay.h"
#include "windowrig.h"
#include "windowstate.h"

#include "ui/mainunit.h"

#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

namespace {

constexpr QSize OutputSize(800, 600);
const QString NotCopied = QStringLiteral("picture not copied; Ctrl+C copies it");

// Runs a wl-clipboard tool on the compositor; what it printed.
QByteArray clipboardTool(const QString &tool, const QStringList &arguments)
{
    QProcess process;
    process.start(tool, arguments);
    if (!process.waitForFinished(ConditionBoundMs))
        return {};
    return process.readAllStandardOutput();
}

} // namespace

class TestWaylandClipboard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void copyIgnoredAfterAnotherProgramTookTheClipboard();

private:
    // Moves the pointer to `at` in the window and, once the window has seen it there, clicks.
    void click(TMainForm &window, QPoint at) const;
    void xdotool(const QStringList &arguments) const;
    QString m_xDisplay;
};

void TestWaylandClipboard::initTestCase()
{
    if (qEnvironmentVariableIsSet("LUMIDEX_NO_WESTON")
        || QStandardPaths::findExecutable(QStringLiteral("wl-copy")).isEmpty())
        CANNOT_RUN("needs weston, Xvfb, xdotool and wl-clipboard (./test.sh installs them)");
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("wayland"));
    m_xDisplay = qEnvironmentVariable("LUMIDEX_X_DISPLAY");
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setApplicationName(QStringLiteral("Lumidex"));
}

void TestWaylandClipboard::xdotool(const QStringList &arguments) const
{
    bool finished = false;
    (void)runXdotool(m_xDisplay, arguments, &finished);
    QVERIFY(finished);
}

void TestWaylandClipboard::click(TMainForm &window, QPoint at) const
{
    // The kiosk shell centres the window on the output, which fills weston's X window. The
    // shell places the window a moment after it is shown: the pointer is moved until the
    // window sees it where it was put.
    const QPoint origin((OutputSize.width() - window.width()) / 2, (OutputSize.height() - window.height()) / 2);
    QWidget *target = window.childAt(at);
    QVERIFY(target);
    int step = 0;
    QVERIFY(QTest::qWaitFor(
        [&] {
            // Away and back, so that each try is a fresh entry.
            xdotool({QStringLiteral("mousemove"), QString::number(origin.x() + at.x() + (step++ % 2)),
                     QString::number(origin.y() + at.y())});
            return QTest::qWaitFor([&] { return target->underMouse(); }, 500);
        },
        ConditionBoundMs));
    xdotool({QStringLiteral("click"), QStringLiteral("1")});
}

void TestWaylandClipboard::copyIgnoredAfterAnotherProgramTookTheClipboard()
{
    WindowRig rig;
    openWindow(rig, rig.folder.path());
    TestWindow &window = *rig.window;
    // The notice is the status panel's note, whole in its tooltip.
    auto *message = control<QLabel>(window, "noteLabel");

    click(window, StartButtonCentre);
    QTRY_VERIFY_WITH_TIMEOUT(portOpen(window), ConditionBoundMs);
    QVERIFY(rig.device.send(Stream::picture(1)));
    QVERIFY(rig.device.receive("OK\r"));
    QTRY_COMPARE_WITH_TIMEOUT(window.picturesCompleted(), qint64(1), ConditionBoundMs);
    // With the latest input, the copy takes.
    QTRY_VERIFY_WITH_TIMEOUT(
        clipboardTool(QStringLiteral("wl-paste"), {QStringLiteral("--list-types")}).contains("image/png"),
        ConditionBoundMs);
    QVERIFY(message->toolTip() != NotCopied);

    // Another program takes the keyboard and the clipboard; the next picture's copy is ignored.
    (void)clipboardTool(QStringLiteral("wl-copy"), {QStringLiteral("from another program")});
    QTRY_COMPARE_WITH_TIMEOUT(clipboardTool(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")}),
                              QByteArray("from another program"), ConditionBoundMs);
    QVERIFY(rig.device.send(Stream::picture(2)));
    QVERIFY(rig.device.receive("OK\r"));
    QTRY_COMPARE_WITH_TIMEOUT(window.picturesCompleted(), qint64(2), ConditionBoundMs);
    QCOMPARE(message->toolTip(), NotCopied);
    QVERIFY(message->isVisible());

    // Ctrl+C in the window copies it, and the notice goes.
    click(window, QPoint(300, 240));
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+c")});
    QTRY_VERIFY_WITH_TIMEOUT(
        clipboardTool(QStringLiteral("wl-paste"), {QStringLiteral("--list-types")}).contains("image/png"), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!message->isVisible(), 20000);
    (void)clipboardTool(QStringLiteral("wl-copy"), {QStringLiteral("from another program")});
    QTRY_COMPARE_WITH_TIMEOUT(clipboardTool(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")}),
                              QByteArray("from another program"), 20000);

    // Input to the window, then a picture: copied, and the message goes.
    click(window, QPoint(300, 240));
    QVERIFY(rig.device.send(Stream::picture(3)));
    QVERIFY(rig.device.receive("OK\r"));
    QTRY_COMPARE_WITH_TIMEOUT(window.picturesCompleted(), qint64(3), ConditionBoundMs);
    QTRY_VERIFY_WITH_TIMEOUT(
        clipboardTool(QStringLiteral("wl-paste"), {QStringLiteral("--list-types")}).contains("image/png"),
        ConditionBoundMs);
    QVERIFY(message->toolTip() != NotCopied);
}

QTEST_MAIN(TestWaylandClipboard)
#include "tst_waylandclipboard.moc"
