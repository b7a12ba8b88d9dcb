// SPDX-License-Identifier: MIT
// The real lumidex on a weston compositor of the test's own. Qt's Wayland plugin ends the
// process on the spot when the compositor goes away, so what the user changed must already
// be in the settings file by then, and hand edits must stay. Where X11 is there as well, the
// window takes it unless told otherwise.
#include "files.h"
#include "programs.h"
#include "virtualdisplay.h"
#include "weston.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr QSize WindowSize(456, 335);
constexpr QPoint AutoSaveBoxCentre(380, 264); // 372,256, 69 x 17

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
bool waitForWaylandWindow(QProcess &program, QByteArray &log)
{
    return QTest::qWaitFor(
               [&] {
                   log += program.readAllStandardError();
                   return (log.contains("xdg_wm_base@") && log.contains("get_toplevel"))
                       || program.state() == QProcess::NotRunning;
               },
               20000)
        && program.state() == QProcess::Running;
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
};

void TestWayland::initTestCase()
{
    if (!Weston::available() || !VirtualDisplay::available())
        QSKIP("needs weston, Xvfb and xdotool (./test.sh installs them)");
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
    QByteArray log;
    QVERIFY2(waitForWaylandWindow(program, log), log.right(2000).constData());

    // Edited by hand while the window runs; the window changed nothing.
    const QByteArray edited = QByteArray(StartingFile).replace("BaudRateIdx=1", "BaudRateIdx=4");
    QVERIFY(writeFile(iniPath, edited));
    QVERIFY(weston.stop());
    QVERIFY2(program.waitForFinished(20000), "the program did not end with its compositor");
    log += program.readAllStandardError();
    QVERIFY2(log.contains("The Wayland connection broke"), log.right(2000).constData());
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
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    startLumidex(program, weston.clientEnvironment(), temp);
    // The window is shown once its grey covers the output's black where the shell puts it.
    const QPoint origin = Weston::centredOrigin(WindowSize);
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     const QImage screen = display.screen();
                     return !screen.isNull() && qGray(screen.pixel(origin + QPoint(3, 3))) > 128;
                 },
                 20000),
             "the window did not appear on the compositor");

    const QByteArray edited = QByteArray(StartingFile).replace("PortIdx=0", "PortIdx=6");
    QVERIFY(writeFile(iniPath, edited));
    // The user unticks automatic saving, and the compositor goes away a moment later.
    display.xdotool({QStringLiteral("mousemove"), QString::number(origin.x() + AutoSaveBoxCentre.x()),
                     QString::number(origin.y() + AutoSaveBoxCentre.y()), QStringLiteral("click"),
                     QStringLiteral("1")});
    const QByteArray expected = QByteArray(edited).replace("AutoSave=1", "AutoSave=0");
    QVERIFY2(QTest::qWaitFor([&] { return readFile(iniPath) == expected; }, 20000), readFile(iniPath).constData());
    QVERIFY(weston.stop());
    QVERIFY2(program.waitForFinished(20000), "the program did not end with its compositor");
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
    QVERIFY(program.waitForFinished(20000));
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
    // A display number nobody serves.
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":9"));
    env.insert(QStringLiteral("WAYLAND_DEBUG"), QStringLiteral("client"));
    QProcess program;
    startLumidex(program, env, temp);
    QByteArray log;
    QVERIFY2(waitForWaylandWindow(program, log), log.right(2000).constData());
    program.terminate();
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestWayland)
#include "tst_wayland.moc"
