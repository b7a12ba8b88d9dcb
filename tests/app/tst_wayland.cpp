// SPDX-License-Identifier: MIT
// The real lumidex on a weston compositor of the test's own. Qt's Wayland plugin ends the
// process on the spot when the compositor goes away, so what the user changed must already
// be in the settings file by then, and hand edits must stay. Where X11 is there as well, the
// window takes it unless told otherwise. Weston draws no frames: the folder dialog then has a
// title bar of its own, with a close button and no minimise or maximise buttons.
#include "bounds.h"
#include "cannotrun.h"
#include "files.h"
#include "programs.h"
#include "virtualdisplay.h"
#include "weston.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {

constexpr QSize WindowSize(456, 335);
constexpr QPoint AutoSaveBoxCentre(380, 264); // 372,256, 69 x 17

// The folder dialog with its own title bar: the designed 352 x 257 with a 24-pixel bar above
// and a line around. Qt's frame would be 360 x 315 here.
constexpr QSize DialogSize(354, 282);
constexpr int CaptionHeight = 24;
// The dialog's folder page, the list and the label below it, whose pixels a click may change.
constexpr QRect FolderPage(0, CaptionHeight, 268, DialogSize.height() - CaptionHeight);
// The middle of the list's first row ("/") and of its second.
constexpr QPoint FirstRow(150, 97);
constexpr QPoint SecondRow(150, 115);
// Where Qt's frame has its maximise and minimise buttons: so far left of the right edge,
// halfway down the title bar.
constexpr int MaximiseFromRight = 39;
constexpr int MinimiseFromRight = 62;

const QByteArray StartingFile = "; kept by hand\n[File]\nSaveDir=/srv/pictures/\n[Serial]\nPortIdx=0\nBaudRateIdx=1\n"
                                "\n[Flags]\nAutoSave=1\n";

// The settings folder of a run, holding StartingFile; the file's path.
QString prepareSettings(const QTemporaryDir &temp)
{
    const QString iniPath = temp.filePath(QStringLiteral("config/lumidex/LUMIDEX.INI"));
    if (!QDir().mkpath(QFileInfo(iniPath).path()) || !writeFile(iniPath, StartingFile))
        return {};
    return iniPath;
}

void startLumidex(QProcess &program, QProcessEnvironment env, const QTemporaryDir &temp)
{
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), temp.filePath(QStringLiteral("config")));
    program.setProcessEnvironment(env);
    program.start(builtProgram(u"lumidex"), {});
}

// libwayland's protocol log names the window's role once the window is made.
bool waitForWaylandWindow(QProcess &program, WaylandClientLog &log)
{
    return QTest::qWaitFor(
               [&] {
                   return (log.contains(QStringLiteral("xdg_wm_base@")) && log.contains(QStringLiteral("get_toplevel")))
                       || program.state() == QProcess::NotRunning;
               },
               ConditionBoundMs)
        && program.state() == QProcess::Running;
}

// Moves the X pointer to `at` on the display weston runs in and waits until the program has
// seen it come (it entered a surface of the program's, or moved over one); false if the
// program was told nothing.
bool pointAt(const VirtualDisplay &display, WaylandClientLog &log, QPoint at)
{
    display.xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
    if (log.waitForEvent(QStringLiteral("wl_pointer"), QStringLiteral("enter|motion")))
        return true;
    qWarning("the program was not told of the pointer at %d,%d", at.x(), at.y());
    return false;
}

// A click where the pointer is; true once the program was told of the press and, unless
// `pressOnly`, of the release. A press on a title bar of the program's own begins the
// compositor's move of the window, which may take the release.
bool clickHere(const VirtualDisplay &display, WaylandClientLog &log, bool pressOnly = false)
{
    display.xdotool({QStringLiteral("click"), QStringLiteral("1")});
    if (log.waitForEvent(QStringLiteral("wl_pointer"), QStringLiteral("button"))
        && (pressOnly || log.waitForEvent(QStringLiteral("wl_pointer"), QStringLiteral("button"))))
        return true;
    qWarning("the click did not reach the program");
    return false;
}

// Waits until `condition` holds for the screen.
bool waitForScreen(const VirtualDisplay &display, const std::function<bool(const QImage &)> &condition)
{
    return QTest::qWaitFor(
        [&] {
            const QImage screen = display.screen();
            return !screen.isNull() && condition(screen);
        },
        ConditionBoundMs);
}

// The pixels of `screen` within `within` that differ from `before`, outside `except`.
int changedPixels(const QImage &before, const QImage &screen, const QRect &within, const QRect &except = {})
{
    int changed = 0;
    const QRect area = within & screen.rect();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            changed += !except.contains(x, y) && screen.pixel(x, y) != before.pixel(x, y);
    return changed;
}

// The list row clicked at `at` shows the selection's colour, not the list's white; seen left
// of the pointer, which covers the pixels right of and below its tip.
bool rowSelected(const QImage &screen, QPoint at)
{
    return qGray(screen.pixel(at - QPoint(40, 0))) < 200;
}

} // namespace

class TestWayland : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void headlessStartAndCompositorLoss();
    void changeIsKeptWhenTheCompositorGoes();
    void x11PreferredWhereBothAreThere();
    void waylandWhenX11IsNotReachable();
    void folderDialogOffersOnlyClose();
};

void TestWayland::initTestCase()
{
    if (!Weston::available() || !VirtualDisplay::available())
        CANNOT_RUN("needs weston, Xvfb and xdotool (./test.sh installs them)");
}

void TestWayland::headlessStartAndCompositorLoss()
{
    Weston weston;
    QVERIFY2(weston.start(), qPrintable(weston.log()));
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QString iniPath = prepareSettings(temp);
    QVERIFY(!iniPath.isEmpty());

    QProcess program;
    QProcessEnvironment env = weston.clientEnvironment();
    env.insert(QStringLiteral("WAYLAND_DEBUG"), QStringLiteral("client"));
    startLumidex(program, env, temp);
    WaylandClientLog log(program);
    QVERIFY2(waitForWaylandWindow(program, log), log.tail().constData());

    // Edited by hand while the window runs; the window changed nothing.
    const QByteArray edited = QByteArray(StartingFile).replace("BaudRateIdx=1", "BaudRateIdx=4");
    QVERIFY(writeFile(iniPath, edited));
    QVERIFY(weston.stop());
    QVERIFY2(program.waitForFinished(ConditionBoundMs), "the program did not end with its compositor");
    QVERIFY2(log.contains(QStringLiteral("The Wayland connection broke")), log.tail().constData());
    QCOMPARE(readFile(iniPath), edited);
}

void TestWayland::changeIsKeptWhenTheCompositorGoes()
{
    VirtualDisplay display;
    QVERIFY(display.start({1024, 768}, true));
    Weston weston;
    QVERIFY2(weston.start(&display), qPrintable(weston.log()));
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QString iniPath = prepareSettings(temp);
    QVERIFY(!iniPath.isEmpty());

    QProcess program;
    QProcessEnvironment env = weston.clientEnvironment();
    env.insert(QStringLiteral("WAYLAND_DEBUG"), QStringLiteral("client"));
    startLumidex(program, env, temp);
    WaylandClientLog log(program);
    // The window is shown once its grey covers the output's black where the shell puts it.
    const QPoint origin = Weston::centredOrigin(WindowSize);
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     const QImage screen = display.screen();
                     return !screen.isNull() && qGray(screen.pixel(origin + QPoint(3, 3))) > 128;
                 },
                 ConditionBoundMs),
             "the window did not appear on the compositor");

    const QByteArray edited = QByteArray(StartingFile).replace("PortIdx=0", "PortIdx=6");
    QVERIFY(writeFile(iniPath, edited));
    // The user unticks automatic saving, and the compositor goes away a moment later.
    QVERIFY2(pointAt(display, log, origin + AutoSaveBoxCentre), log.tail().constData());
    QVERIFY2(clickHere(display, log), log.tail().constData());
    const QByteArray expected = QByteArray(edited).replace("AutoSave=1", "AutoSave=0");
    QVERIFY2(QTest::qWaitFor([&] { return readFile(iniPath) == expected; }, ConditionBoundMs),
             readFile(iniPath).constData());
    QVERIFY(weston.stop());
    QVERIFY2(program.waitForFinished(ConditionBoundMs), "the program did not end with its compositor");
    QCOMPARE(readFile(iniPath), expected);
}

void TestWayland::x11PreferredWhereBothAreThere()
{
    VirtualDisplay display;
    QVERIFY(display.start());
    Weston weston;
    QVERIFY2(weston.start(), qPrintable(weston.log()));
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    QVERIFY(!prepareSettings(temp).isEmpty());

    // A Wayland session with XWayland: both variables set, no choice of platform made.
    QProcessEnvironment env = weston.clientEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    env.insert(QStringLiteral("DISPLAY"), display.name());
    env.remove(QStringLiteral("XAUTHORITY"));
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    startLumidex(program, env, temp);
    QVERIFY2(!display.waitForWindow(QStringLiteral("Lumidex2")).isEmpty(), "the window did not open on X11");
    program.terminate();
    QVERIFY(program.waitForFinished(ConditionBoundMs));
    QCOMPARE(program.exitCode(), 0);
}

void TestWayland::waylandWhenX11IsNotReachable()
{
    Weston weston;
    QVERIFY2(weston.start(), qPrintable(weston.log()));
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    QVERIFY(!prepareSettings(temp).isEmpty());

    QProcessEnvironment env = weston.clientEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    // A display that is gone: started and ended here, so nobody serves its number.
    VirtualDisplay gone;
    QVERIFY(gone.start());
    const QString goneName = gone.name();
    QVERIFY(gone.stop());
    env.insert(QStringLiteral("DISPLAY"), goneName);
    env.insert(QStringLiteral("WAYLAND_DEBUG"), QStringLiteral("client"));
    QProcess program;
    startLumidex(program, env, temp);
    WaylandClientLog log(program);
    QVERIFY2(waitForWaylandWindow(program, log), log.tail().constData());
    program.terminate();
    QVERIFY(program.waitForFinished(ConditionBoundMs));
    QCOMPARE(program.exitCode(), 0);
}

void TestWayland::folderDialogOffersOnlyClose()
{
    VirtualDisplay display;
    QVERIFY(display.start({1024, 768}, true));
    Weston weston;
    QVERIFY2(weston.start(&display), qPrintable(weston.log()));
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    QVERIFY(!prepareSettings(temp).isEmpty());

    QProcess program;
    // The list then starts with "/" and the temporary folder's parent.
    program.setWorkingDirectory(temp.path());
    QProcessEnvironment env = weston.clientEnvironment();
    env.insert(QStringLiteral("WAYLAND_DEBUG"), QStringLiteral("client"));
    startLumidex(program, env, temp);
    WaylandClientLog log(program);
    const QPoint origin = Weston::centredOrigin(WindowSize);
    QVERIFY2(
        waitForScreen(display, [&](const QImage &screen) { return qGray(screen.pixel(origin + QPoint(3, 3))) > 128; }),
        "the window did not appear on the compositor");
    // Each click is made once the program has seen the pointer come, and counts once the
    // program was told of it.
    const auto click = [&](QPoint at, bool onTitleBar = false) {
        return pointAt(display, log, at) && clickHere(display, log, onTitleBar);
    };
    // Pictures of the screen are compared with the pointer in one place, in a corner of the
    // output that no window covers (the compositor draws it; the server has moved it once the
    // tool returns).
    const QRect output(QPoint(0, 0), Weston::OutputSize);
    const QPoint parked(5, 5);
    const auto park = [&] {
        display.xdotool({QStringLiteral("mousemove"), QString::number(parked.x()), QString::number(parked.y())});
    };
    park();
    const QImage window = display.screen();

    // The dialog opens in the middle of the output.
    QVERIFY2(click(origin + FolderButtonCentre), log.tail().constData());
    const QRect dialog(Weston::centredOrigin(DialogSize), DialogSize);
    const QRect page = FolderPage.translated(dialog.topLeft());
    QVERIFY2(waitForScreen(display,
                           [&](const QImage &screen) {
                               return screen.pixel(dialog.topLeft()) != window.pixel(dialog.topLeft())
                                   && qGray(screen.pixel(dialog.topLeft() + FirstRow)) > 200;
                           }),
             (QByteArray("the dialog did not open; the events the program had:\n") + log.tail()).constData());
    // A click on the first row selects it: the dialog is drawn and takes input.
    QVERIFY2(click(dialog.topLeft() + FirstRow), log.tail().constData());
    QVERIFY2(
        waitForScreen(display, [&](const QImage &screen) { return rowSelected(screen, dialog.topLeft() + FirstRow); }),
        (QByteArray("the dialog took no click; the events the program had:\n") + log.tail()).constData());
    const QImage opened = display.screen();
    // Nothing is drawn around it: no frame of Qt's.
    QCOMPARE(changedPixels(window, opened, dialog.adjusted(-40, -40, 40, 40), dialog), 0);
    // Its title bar shows the caption.
    const QRect bar(dialog.left() + CaptionHeight, dialog.top() + 1, DialogSize.width() - 2 * CaptionHeight,
                    CaptionHeight - 2);
    int shades = 0;
    for (int x = bar.left(); x <= bar.right(); ++x)
        shades += opened.pixel(x, bar.center().y()) != opened.pixel(bar.left(), bar.center().y());
    QVERIFY2(shades > 20, "the title bar shows no caption");

    // Where Qt's frame would minimise and maximise, clicks change nothing: a later click in
    // the list is shown, and every other pixel is as it was.
    const int buttonsY = dialog.top() + CaptionHeight / 2;
    QVERIFY2(click({dialog.right() + 1 - MaximiseFromRight, buttonsY}, true), log.tail().constData());
    QVERIFY2(click({dialog.right() + 1 - MinimiseFromRight, buttonsY}, true), log.tail().constData());
    QVERIFY2(click(dialog.topLeft() + SecondRow), log.tail().constData());
    QVERIFY2(
        waitForScreen(display, [&](const QImage &screen) { return rowSelected(screen, dialog.topLeft() + SecondRow); }),
        (QByteArray("the dialog was gone after clicks in its title bar; the events the program had:\n") + log.tail())
            .constData());
    QCOMPARE(changedPixels(opened, display.screen(), output, page), 0);

    // The close button at the bar's right end closes the dialog.
    const QPoint closeButton(dialog.right() - CaptionHeight / 2, buttonsY);
    QVERIFY2(click(closeButton), log.tail().constData());
    park();
    // The window's picture shows again where the bar was (its controls there may show the
    // pointer's passing).
    const QRect overPicture(dialog.topLeft(), QSize(280, CaptionHeight));
    QVERIFY2(
        waitForScreen(display, [&](const QImage &screen) { return changedPixels(window, screen, overPicture) == 0; }),
        (QByteArray("the close button did not close the dialog; the events the program had:\n") + log.tail())
            .constData());
    program.terminate();
    QVERIFY(program.waitForFinished(ConditionBoundMs));
    QCOMPARE(program.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestWayland)
#include "tst_wayland.moc"
