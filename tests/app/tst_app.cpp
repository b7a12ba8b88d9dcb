// SPDX-License-Identifier: MIT
// The real lumidex program driven as a person would: on a virtual X display, with a settings
// file in a temporary XDG_CONFIG_HOME that maps COM1 to the device simulator's pseudo-terminal,
// xdotool presses Start, a picture arrives and is saved, and SIGTERM ends the program, which
// must write its settings back keeping the file's other lines. The device is also unplugged
// in the middle of a picture and plugged back, and the window must go on by itself. Then the
// ends that must never hang or lose the settings: signals while a modal window is open and the
// settings cannot be written, the display going away, a settings folder whose name is not
// UTF-8, and a stop while a save to a stalling stick is about to end.
#include "accessibilitybus.h"
#include "bounds.h"
#include "cannotrun.h"
#include "fatstick.h"
#include "files.h"
#include "filesizelimit.h"
#include "holdingdrive.h"
#include "programs.h"
#include "simulator.h"
#include "syncorder.h"
#include "virtualdisplay.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// CPU seconds (user + system) of a running process.
double cpuSeconds(qint64 pid)
{
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
}

// Waits until the process `pid` is seen at rest: a quarter of a second in a row in which it
// was charged at most one clock tick of CPU time. A process that spins never is (false after
// the bound, with what it used in `busy`).
bool waitForRest(qint64 pid, QString *busy)
{
    constexpr qint64 RestMs = 250;
    const double tick = 1.0 / double(sysconf(_SC_CLK_TCK));
    const double first = cpuSeconds(pid);
    double from = first;
    QElapsedTimer watched;
    watched.start();
    QElapsedTimer span;
    span.start();
    const bool rested = QTest::qWaitFor(
        [&] {
            const double now = cpuSeconds(pid);
            if (now < 0)
                return false;
            if (now - from > tick * 1.5) {
                from = now;
                span.restart();
                return false;
            }
            return span.elapsed() >= RestMs;
        },
        ConditionBoundMs);
    if (!rested)
        *busy = QStringLiteral("%1 s of CPU in %2 s, never at rest")
                    .arg(cpuSeconds(pid) - first)
                    .arg(double(watched.elapsed()) / 1000);
    return rested;
}

// A process's state letter ('R', 'S', 'Z' for one that has ended), 0 when it is gone.
char processState(qint64 pid)
{
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype end = stat.lastIndexOf(')');
    return end >= 0 && stat.size() > end + 2 ? stat.at(end + 2) : char(0);
}

// A window whose saves go to a drive that hangs (HoldingDrive): each file a save starts to
// create waits until the test lets it go, or for good, where the program must end first.
struct HangingSaves
{
    HangingSaves() = default;
    HangingSaves(const HangingSaves &) = delete;
    HangingSaves &operator=(const HangingSaves &) = delete;
    ~HangingSaves()
    {
        drive.fail();
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
        }
        sim.terminate();
        if (!sim.waitForFinished(ConditionBoundMs))
            sim.kill();
    }

    // The folder the window saves into, over the drive's folder behind it.
    [[nodiscard]] bool makeFolders()
    {
        pictures = temp.filePath(QStringLiteral("pictures"));
        backing = temp.filePath(QStringLiteral("drive"));
        return temp.isValid() && QDir().mkpath(pictures) && QDir().mkpath(backing);
    }

    QTemporaryDir temp;
    QString pictures;
    QString backing;
    QString iniPath;
    HoldingDrive drive;
    QProcess sim;
    QProcess program;
    pid_t lumidex = 0;
    QString window;
};

} // namespace

class TestApp : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void receivesAndKeepsSettings();
    void picturesOnTheDiskBeforeNamed();
    void goesOnWhenPluggedBack();
    void signalsWithDialogOpen_data();
    void signalsWithDialogOpen();
    void displayLostKeepsSettings();
    void configFolderNotUtf8();
    void fileSizeLimitReportsInsteadOfKilling();
    void freshAccountMakesPicturesFolder();
    void slowSavesLeaveTheWindowReceiving();
    void hangingSavesGivenUpAtTheEnd();
    void stopWaitsForASaveAboutToEnd();

private:
    // The file the simulator's first picture must be saved as.
    QByteArray expectedFirstPicture(const QTemporaryDir &temp);
    // Starts the window with its settings in `config`; returns the window found.
    QString startProgram(QProcess &program, const QString &config);
    void pressStart(const QString &window);
    // Starts the window on `display` saving into `rig`'s hanging drive, with a device that
    // sends two pictures and stays plugged in.
    void prepareHangingSaves(HangingSaves &rig, const VirtualDisplay &display, QProcessEnvironment env);
    // Presses Start in the window once it is there.
    void pressStartWithHangingSaves(HangingSaves &rig, const VirtualDisplay &display);
    // After Start: the first picture's save hangs while the second picture is received; then
    // End.
    void receiveIntoHangingSaves(HangingSaves &rig, const VirtualDisplay &display);
    static void requestEnd(const VirtualDisplay &display, const QString &window);

    VirtualDisplay m_display;
};

void TestApp::initTestCase()
{
    if (!VirtualDisplay::available())
        CANNOT_RUN("needs Xvfb and xdotool (./test.sh installs them)");
    QVERIFY(m_display.start());
}

void TestApp::cleanupTestCase()
{
    m_display.stop();
}

QByteArray TestApp::expectedFirstPicture(const QTemporaryDir &temp)
{
    // The simulator's first picture, replayed through lumidex-capture.
    const QString recording = temp.filePath(QStringLiteral("one.rec"));
    const QString reference = temp.filePath(QStringLiteral("reference"));
    if (!QDir().mkpath(reference)
        || QProcess::execute(builtProgram("lumidex-sim"), {QStringLiteral("--output"), recording}) != 0)
        return {};
    QProcess replay;
    replay.start(builtProgram("lumidex-capture"),
                 {QStringLiteral("--input"), recording, QStringLiteral("--dir"), reference});
    if (!replay.waitForFinished(ConditionBoundMs))
        return {};
    const QStringList expected = QDir(reference).entryList({QStringLiteral("*.BMP")});
    return expected.size() == 1 ? readFile(QDir(reference).filePath(expected.first())) : QByteArray();
}

QString TestApp::startProgram(QProcess &program, const QString &config)
{
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (!m_display.startLumidex(program, QFile::encodeName(config)))
        return {};
    return m_display.waitForWindow(QStringLiteral("Lumidex2"));
}

void TestApp::pressStart(const QString &window)
{
    // The window is mapped (waitForWindow): the click goes to it.
    m_display.click(window, StartButtonCentre);
}

void TestApp::receivesAndKeepsSettings()
{
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QString pictures = temp.filePath(QStringLiteral("pictures"));
    QVERIFY(QDir().mkpath(pictures));

    const QByteArray expectedBytes = expectedFirstPicture(temp);
    QVERIFY(!expectedBytes.isEmpty());

    QProcess sim;
    const QString line = startSimulator(sim, {QStringLiteral("--count"), QStringLiteral("1")});
    QVERIFY(!line.isEmpty());
    // COM1 is a link to the line, removed when the simulator ends, as udev removes an
    // unplugged adapter's: the window then waits for it, and must not find the number of the
    // dead pseudo-terminal taken by another.
    const QString device = temp.filePath(QStringLiteral("usb-Lumidex_Capture_0001-if00-port0"));
    QVERIFY(QFile::link(line, device));

    // A user's file: a comment, an index written in hexadecimal with a blank, no [Flags]
    // section, a section of another program, and the port mapping.
    const QString config = temp.filePath(QStringLiteral("config"));
    QVERIFY(QDir().mkpath(config + QStringLiteral("/lumidex")));
    const QString iniPath = config + QStringLiteral("/lumidex/LUMIDEX.INI");
    const QByteArray before = "; written by hand\n[File]\nSaveDir=" + pictures.toUtf8()
        + "/\n[Serial]\nPortIdx= $0\n"
          "BaudRateIdx=0\n\n[Other]\nkey=value\n\n[Ports]\nCOM1="
        + device.toUtf8() + "\n";
    {
        QFile ini(iniPath);
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(before);
    }

    QProcess program;
    const QString window = startProgram(program, config);
    QVERIFY2(!window.isEmpty(), "the main window did not appear");
    pressStart(window);

    const QStringList saved = waitForPictures(pictures);
    QVERIFY2(!saved.isEmpty(), "no picture was saved");
    QCOMPARE(saved.size(), 1);
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9][1-9A-C][1-9A-V][0-9A-N][0-5][0-9][0-5][0-9]\\.BMP$"))
                .match(saved.first())
                .hasMatch());
    QCOMPARE(readFile(QDir(pictures).filePath(saved.first())), expectedBytes);

    // The simulator ends after its picture and its pseudo-terminal vanishes: the window must
    // say so (caption "Lumidex2 "), and must not spin while it waits for the device.
    QVERIFY(QFile::remove(device));
    QVERIFY(sim.waitForFinished(ConditionBoundMs));
    QVERIFY2(m_display.waitForCaption(window, QStringLiteral("Lumidex2 "), ConditionBoundMs),
             qPrintable(m_display.caption(window)));
    QString busy;
    QVERIFY2(waitForRest(program.processId(), &busy), qPrintable(QStringLiteral("after the port was lost: ") + busy));

    ::kill(pid_t(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(ConditionBoundMs));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);

    const QByteArray after = readFile(iniPath);
    // The value is rewritten where it stands, as an integer with no blanks.
    QVERIFY2(after.startsWith("; written by hand\n[File]\nSaveDir=" + pictures.toUtf8()
                              + "/\n[Serial]\nPortIdx=0\n"
                                "BaudRateIdx=0\n\n[Other]\nkey=value\n\n[Ports]\nCOM1="
                              + device.toUtf8() + "\n"),
             after.constData());
    QVERIFY2(after.endsWith("[Flags]\nAutoSave=1\n"), after.constData());
}

void TestApp::picturesOnTheDiskBeforeNamed()
{
    // A picture from a device cannot be sent again: the window links each file in under its
    // name only once its data is on the disk, and puts the folder on the disk after.
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QString pictures = temp.filePath(QStringLiteral("pictures"));
    QVERIFY(QDir().mkpath(pictures));
    QProcess sim;
    const QString line = startSimulator(sim, {QStringLiteral("--count"), QStringLiteral("2")});
    QVERIFY(!line.isEmpty());
    const QString config = temp.filePath(QStringLiteral("config"));
    QVERIFY(QDir().mkpath(config + QStringLiteral("/lumidex")));
    QVERIFY(writeFile(config + QStringLiteral("/lumidex/LUMIDEX.INI"),
                      "[File]\nSaveDir=" + pictures.toUtf8()
                          + "/\n[Serial]\nPortIdx=0\nBaudRateIdx=1\n[Flags]\nAutoSave=1\n"
                            "[Ports]\nCOM1="
                          + line.toUtf8() + "\n"));

    const QString log = temp.filePath(QStringLiteral("calls.log"));
    QProcessEnvironment env = m_display.environment();
    // The leak checker of a sanitizer build cannot run under ptrace.
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QVERIFY(m_display.startLumidex(program, QFile::encodeName(config), env,
                                   straceCommand(log,
                                                 {QStringLiteral("fdatasync"), QStringLiteral("fsync"),
                                                  QStringLiteral("linkat"), QStringLiteral("renameat2")})));
    const QString window = m_display.waitForWindow(QStringLiteral("Lumidex2"));
    QVERIFY2(!window.isEmpty(), "the main window did not appear");
    pressStart(window);
    QStringList saved;
    QVERIFY(QTest::qWaitFor(
        [&] {
            saved = QDir(pictures).entryList({QStringLiteral("*.BMP")});
            return saved.size() == 2;
        },
        60000));
    QVERIFY(sim.waitForFinished(20000));
    // The window is strace's child: it ends on a stop signal, and strace with it.
    const QString pid = QString::number(program.processId());
    const QList<QByteArray> children =
        readFile(QStringLiteral("/proc/%1/task/%1/children").arg(pid)).trimmed().split(' ');
    QCOMPARE(children.size(), 1);
    QCOMPARE(::kill(pid_t(children.first().toInt()), SIGTERM), 0);
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitCode(), 0);

    QStringList paths;
    for (const QString &name : std::as_const(saved))
        paths << pictures + QLatin1Char('/') + name;
    const QStringList calls = callsIn(QString::fromUtf8(readFile(log)));
    const QString problem = checkSyncedLinks(calls, paths);
    QVERIFY2(problem.isEmpty(), qPrintable(problem + QLatin1Char('\n') + calls.join(QLatin1Char('\n'))));
}

void TestApp::goesOnWhenPluggedBack()
{
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QByteArray expectedBytes = expectedFirstPicture(temp);
    QVERIFY(!expectedBytes.isEmpty());
    const QString pictures = temp.filePath(QStringLiteral("pictures"));
    QVERIFY(QDir().mkpath(pictures));

    // COM1 stands for a link to the line, as udev makes one for an adapter. At the real rate
    // a picture takes seconds, long enough to pull the plug in the middle of it.
    const QString link = temp.filePath(QStringLiteral("usb-Lumidex_Capture_0001-if00-port0"));
    QProcess first;
    const QString firstLine =
        startSimulator(first, {QStringLiteral("--pace"), QStringLiteral("--baud"), QStringLiteral("115200")});
    QVERIFY(!firstLine.isEmpty());
    QVERIFY(QFile::link(firstLine, link));
    const QString config = temp.filePath(QStringLiteral("config"));
    QVERIFY(QDir().mkpath(config + QStringLiteral("/lumidex")));
    QVERIFY(writeFile(config + QStringLiteral("/lumidex/LUMIDEX.INI"),
                      "[File]\nSaveDir=" + pictures.toUtf8()
                          + "/\n[Serial]\nPortIdx=0\nBaudRateIdx=0\n[Ports]\nCOM1=" + link.toUtf8() + "\n"));

    QProcess program;
    const QString window = startProgram(program, config);
    QVERIFY2(!window.isEmpty(), "the main window did not appear");
    pressStart(window);
    QVERIFY2(m_display.waitForCaption(window, QStringLiteral("Lumidex2 -受信中-")),
             qPrintable(m_display.caption(window)));

    // Unplugged: the link goes and the line dies.
    QVERIFY(QFile::remove(link));
    first.terminate();
    QVERIFY(first.waitForFinished(ConditionBoundMs));
    QVERIFY(m_display.waitForCaption(window, QStringLiteral("Lumidex2 ")));

    // Plugged back, and nobody presses anything: the next picture arrives and is saved.
    QProcess second;
    const QString secondLine =
        startSimulator(second, {QStringLiteral("--count"), QStringLiteral("1"), QStringLiteral("--hold")});
    QVERIFY(!secondLine.isEmpty());
    QVERIFY(QFile::link(secondLine, link));
    const QStringList saved = waitForPictures(pictures);
    QVERIFY2(!saved.isEmpty(), "no picture was saved after plugging back");
    QVERIFY(m_display.waitForCaption(window, QStringLiteral("Lumidex2 -受信待ち-")));
    // The cut picture left nothing behind; the new one is whole.
    QCOMPARE(QDir(pictures).entryList(QDir::Files | QDir::Hidden), saved);
    QCOMPARE(saved.size(), 1);
    QCOMPARE(readFile(QDir(pictures).filePath(saved.first())), expectedBytes);

    ::kill(pid_t(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(ConditionBoundMs));
    QCOMPARE(program.exitCode(), 0);
    second.terminate();
    QVERIFY(second.waitForFinished(ConditionBoundMs));
}

void TestApp::signalsWithDialogOpen_data()
{
    QTest::addColumn<QList<int>>("signalNumbers");
    QTest::newRow("SIGTERM") << QList<int>{SIGTERM};
    QTest::newRow("SIGHUP") << QList<int>{SIGHUP};
    // Arriving together, the second ends the program before the orderly end has run.
    QTest::newRow("SIGINT and SIGTERM") << QList<int>{SIGINT, SIGTERM};
}

void TestApp::signalsWithDialogOpen()
{
    QFETCH(QList<int>, signalNumbers);
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    // The settings file cannot be written: a folder stands in its place.
    QVERIFY(QDir().mkpath(temp.filePath(QStringLiteral("config/lumidex/LUMIDEX.INI"))));

    QProcess program;
    QVERIFY(m_display.startLumidex(program, QFile::encodeName(temp.filePath(QStringLiteral("config")))));
    const QString window = m_display.waitForWindow(QStringLiteral("Lumidex2"));
    QVERIFY2(!window.isEmpty(),
             qPrintable(QStringLiteral("the main window did not appear (%1): %2")
                            .arg(program.state())
                            .arg(QString::fromUtf8(program.readAllStandardError()))));
    // The folder button opens the save-folder dialog, a modal window.
    m_display.click(window, FolderButtonCentre);
    QVERIFY2(!m_display.waitForWindow(QStringLiteral("環境設定")).isEmpty(), "the save-folder dialog did not open");

    const pid_t pid = pid_t(program.processId());
    if (signalNumbers.size() > 1)
        ::kill(pid, SIGSTOP); // so that both are pending at once
    for (const int number : signalNumbers)
        ::kill(pid, number);
    if (signalNumbers.size() > 1)
        ::kill(pid, SIGCONT);
    QVERIFY2(program.waitForFinished(ConditionBoundMs), "the program did not end");
    const QString errors = QString::fromUtf8(program.readAllStandardError());
    if (signalNumbers.size() > 1) {
        QCOMPARE(program.exitStatus(), QProcess::CrashExit);
    } else {
        // The orderly end: the write error is told on standard error, not in a box.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QVERIFY2(errors.contains(QLatin1String("Unable to write to LUMIDEX.INI")), qPrintable(errors));
    }
    QVERIFY(QFileInfo(temp.filePath(QStringLiteral("config/lumidex/LUMIDEX.INI"))).isDir());
}

void TestApp::fileSizeLimitReportsInsteadOfKilling()
{
    // Under `ulimit -f 0` every write of a file raises SIGXFSZ, whose default action ends the
    // process. The limit binds the program alone; the signal keeps its default action here.
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    QProcess program;
    program.setChildProcessModifier([] { lowerFileSizeLimit(0); });
    QVERIFY(m_display.startLumidex(program, QFile::encodeName(temp.filePath(QStringLiteral("config")))));
    QVERIFY2(!m_display.waitForWindow(QStringLiteral("Lumidex2")).isEmpty(), "the main window did not appear");

    ::kill(pid_t(program.processId()), SIGTERM);
    QVERIFY2(program.waitForFinished(ConditionBoundMs), "the program did not end");
    const QString errors = QString::fromUtf8(program.readAllStandardError());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QVERIFY2(errors.contains(QLatin1String("Unable to write to LUMIDEX.INI")), qPrintable(errors));
    // Nothing partial: neither the file nor a temporary of it.
    QCOMPARE(QDir(temp.filePath(QStringLiteral("config/lumidex"))).entryList(QDir::Files | QDir::Hidden),
             QStringList());
}

void TestApp::displayLostKeepsSettings()
{
    // A display of its own, to take away.
    VirtualDisplay display;
    QVERIFY(display.start());

    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QString iniPath = temp.filePath(QStringLiteral("config/lumidex/LUMIDEX.INI"));
    QVERIFY(QDir().mkpath(QFileInfo(iniPath).path()));
    QVERIFY(writeFile(iniPath, "[File]\nSaveDir=/srv/pictures\n[Serial]\nPortIdx=3\nBaudRateIdx= 2\n"));

    QProcess program;
    QVERIFY(display.startLumidex(program, QFile::encodeName(temp.filePath(QStringLiteral("config")))));
    QVERIFY2(!display.waitForWindow(QStringLiteral("Lumidex2")).isEmpty(), "the main window did not appear");

    // As at the end of a session: the server is told to end and drops its clients.
    QVERIFY(display.stop());
    QVERIFY2(program.waitForFinished(ConditionBoundMs), "the program did not end");
    QCOMPARE(readFile(iniPath),
             QByteArray("[File]\nSaveDir=/srv/pictures/\n[Serial]\nPortIdx=3\nBaudRateIdx=2\n"
                        "\n[Flags]\nAutoSave=1\n"));
}

void TestApp::configFolderNotUtf8()
{
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    // Qt cannot name what it would have to remove.
    const auto removeTree = qScopeGuard([&] {
        QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), temp.path()});
    });
    // "caf\xe9" in Latin-1: no UTF-8 text names this folder.
    const QByteArray config = QFile::encodeName(temp.path()) + "/caf\xe9";
    QCOMPARE(::mkdir(config.constData(), 0700), 0);
    QCOMPARE(::mkdir((config + "/lumidex").constData(), 0700), 0);
    const QByteArray ini = config + "/lumidex/LUMIDEX.INI";
    {
        QFile file;
        QVERIFY(file.open(::fopen(ini.constData(), "w"), QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
        file.write("[Serial]\nPortIdx=3\n");
    }

    QProcess program;
    QVERIFY(m_display.startLumidex(program, config));
    const QString window = m_display.waitForWindow(QStringLiteral("Lumidex2"));
    QVERIFY2(!window.isEmpty(),
             qPrintable(QStringLiteral("the main window did not appear: %1")
                            .arg(QString::fromUtf8(program.readAllStandardError()))));
    ::kill(pid_t(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(ConditionBoundMs));
    QCOMPARE(program.exitCode(), 0);

    // The settings were read and written back in that folder, and no other folder was made.
    QFile file;
    QVERIFY(file.open(::fopen(ini.constData(), "r"), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
    const QByteArray after = file.readAll();
    QVERIFY2(after.contains("[Serial]\nPortIdx=3\nBaudRateIdx=1\n") && after.contains("AutoSave=1"), after.constData());
    QCOMPARE(namesIn(QFile::encodeName(temp.path())), QList<QByteArray>{"caf\xe9"});
}

void TestApp::freshAccountMakesPicturesFolder()
{
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QByteArray expectedBytes = expectedFirstPicture(temp);
    QVERIFY(!expectedBytes.isEmpty());
    // A new user: a home without a pictures folder, and settings that name only the device.
    const QString home = temp.filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(home));
    QProcess sim;
    const QString line = startSimulator(sim, {QStringLiteral("--count"), QStringLiteral("1")});
    QVERIFY(!line.isEmpty());
    const QString config = temp.filePath(QStringLiteral("config"));
    QVERIFY(QDir().mkpath(config + QStringLiteral("/lumidex")));
    const QString iniPath = config + QStringLiteral("/lumidex/LUMIDEX.INI");
    QVERIFY(writeFile(iniPath, "[Ports]\nCOM1=" + line.toUtf8() + "\n"));

    QProcessEnvironment env = m_display.environment();
    env.insert(QStringLiteral("HOME"), home);
    const mode_t oldMask = ::umask(027);
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const bool started = m_display.startLumidex(program, QFile::encodeName(config), env);
    ::umask(oldMask);
    QVERIFY(started);
    const QString window = m_display.waitForWindow(QStringLiteral("Lumidex2"));
    QVERIFY2(!window.isEmpty(), "the main window did not appear");
    pressStart(window);

    const QString pictures = home + QStringLiteral("/Pictures");
    const QStringList saved = waitForPictures(pictures);
    QCOMPARE(saved.size(), 1);
    QCOMPARE(readFile(QDir(pictures).filePath(saved.first())), expectedBytes);
    struct stat info = {};
    QCOMPARE(::stat(QFile::encodeName(pictures).constData(), &info), 0);
    QCOMPARE(info.st_mode & 07777, mode_t(0750));
    QCOMPARE(QDir(home).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QStringLiteral("Pictures")});

    ::kill(pid_t(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(ConditionBoundMs));
    QCOMPARE(program.exitCode(), 0);
    QVERIFY(sim.waitForFinished(ConditionBoundMs));
    const QByteArray after = readFile(iniPath);
    QVERIFY2(after.contains("SaveDir=" + QFile::encodeName(pictures) + "/\n"), after.constData());
}

void TestApp::prepareHangingSaves(HangingSaves &rig, const VirtualDisplay &display, QProcessEnvironment env)
{
    // The device stays plugged in after its pictures: End, not a lost line, stops reception.
    const QString line =
        startSimulator(rig.sim, {QStringLiteral("--count"), QStringLiteral("2"), QStringLiteral("--hold")});
    QVERIFY(!line.isEmpty());
    const QString config = rig.temp.filePath(QStringLiteral("config"));
    QVERIFY(QDir().mkpath(config + QStringLiteral("/lumidex")));
    rig.iniPath = config + QStringLiteral("/lumidex/LUMIDEX.INI");
    QVERIFY(writeFile(rig.iniPath,
                      "[File]\nSaveDir=" + rig.pictures.toUtf8() + "/\n[Ports]\nCOM1=" + line.toUtf8() + "\n"));
    rig.program.setProcessChannelMode(QProcess::SeparateChannels);
    // LeakSanitizer stops every thread at the end, and cannot stop one the drive holds (a
    // sanitized build).
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    QVERIFY(display.startLumidex(rig.program, QFile::encodeName(config), env));
    rig.lumidex = pid_t(rig.program.processId());
}

void TestApp::pressStartWithHangingSaves(HangingSaves &rig, const VirtualDisplay &display)
{
    rig.window = display.waitForWindow(QStringLiteral("Lumidex2"));
    QVERIFY2(!rig.window.isEmpty(), "the main window did not appear");
    display.click(rig.window, StartButtonCentre);
}

void TestApp::receiveIntoHangingSaves(HangingSaves &rig, const VirtualDisplay &display)
{
    // The window answers the second picture's greeting while the first picture's save hangs,
    // and takes the whole picture.
    QVERIFY2(rig.drive.waitForHeld(1), "the first picture's save did not start");
    QByteArray simSaid;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     simSaid += rig.sim.readAllStandardError();
                     return simSaid.contains("picture 2 sent") || rig.sim.state() == QProcess::NotRunning;
                 },
                 ConditionBoundMs),
             simSaid.constData());
    QVERIFY2(simSaid.contains("picture 2 sent"), simSaid.constData());
    QVERIFY2(display.waitForCaption(rig.window, QStringLiteral("Lumidex2 -受信完了-")),
             qPrintable(display.caption(rig.window)));
    // End stops reception with the saves still hanging; the pointer then goes elsewhere.
    display.click(rig.window, EndButtonCentre);
    QVERIFY2(display.waitForCaption(rig.window, QStringLiteral("Lumidex2 ")), qPrintable(display.caption(rig.window)));
    display.xdotool({QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("0")});
}

void TestApp::requestEnd(const VirtualDisplay &display, const QString &window)
{
    // Ctrl+Q, as a person asks from the keyboard: a window manager's close message sent by a
    // client of its own is at times not seen here.
    display.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    display.xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+q")});
}

void TestApp::slowSavesLeaveTheWindowReceiving()
{
    // Closed while the saves hang: the end waits for them, says so, and they are saved in order.
    if (!AccessibilityBus::available())
        CANNOT_RUN("needs at-spi2-core, dbus and python3-pyatspi to read the status panel (./test.sh installs them)");
    AccessibilityBus bus;
    QVERIFY(bus.start(m_display.environment()));
    // A drive that hangs: each file a save starts to create waits until the test lets it go.
    HangingSaves rig;
    QVERIFY(rig.makeFolders());
    if (!rig.drive.mount(rig.backing, rig.pictures))
        CANNOT_RUN(qPrintable(rig.drive.problem()));
    const QByteArray expectedFirst = expectedFirstPicture(rig.temp);
    QVERIFY(!expectedFirst.isEmpty());
    prepareHangingSaves(rig, m_display, bus.environment(m_display.environment()));
    if (QTest::currentTestFailed())
        return;
    pressStartWithHangingSaves(rig, m_display);
    if (QTest::currentTestFailed())
        return;
    receiveIntoHangingSaves(rig, m_display);
    if (QTest::currentTestFailed())
        return;

    // The end waits for the saves under way, and says so.
    requestEnd(m_display, rig.window);
    const auto panelOf = [](const QJsonObject &tree) {
        return findAccessible(tree, u"status bar").value(QStringLiteral("name")).toString();
    };
    const QJsonObject tree = bus.waitForTree(
        rig.lumidex, [&](const QJsonObject &tree) { return panelOf(tree).contains(QLatin1String("ending: ")); },
        ConditionBoundMs);
    // In the words of the user's language, or as written where the locale is plain C.
    static const QRegularExpression waiting(QStringLiteral("ending: [12] picture(s|\\(s\\)|) still being written"));
    QVERIFY2(panelOf(tree).contains(waiting), qPrintable(panelOf(tree)));
    // The drive comes back.
    QVERIFY(rig.program.state() != QProcess::NotRunning);
    rig.drive.release();

    QVERIFY(rig.program.waitForFinished(ConditionBoundMs));
    const QString errors = QString::fromUtf8(rig.program.readAllStandardError());
    QVERIFY2(
        rig.program.exitStatus() == QProcess::NormalExit && rig.program.exitCode() == 0,
        qPrintable(
            QStringLiteral("exit %1, %2: %3").arg(rig.program.exitStatus()).arg(rig.program.exitCode()).arg(errors)));
    // Every picture saved whole, the first picture under the first name.
    QVERIFY2(!errors.contains(QLatin1String("not saved: the program ended while it was being written")),
             qPrintable(errors));
    const QStringList saved = QDir(rig.backing).entryList({QStringLiteral("*.BMP")}, QDir::Files, QDir::Name);
    QCOMPARE(saved.size(), 2);
    QCOMPARE(readFile(QDir(rig.backing).filePath(saved.first())), expectedFirst);
    QCOMPARE(readFile(QDir(rig.backing).filePath(saved.last())).size(), expectedFirst.size());
    // The settings were still written.
    QVERIFY2(readFile(rig.iniPath).contains("AutoSave=1"), readFile(rig.iniPath).constData());
}

void TestApp::hangingSavesGivenUpAtTheEnd()
{
    // Each of the ends that cannot wait for saves for good, while the saves hang for good:
    // the program waits its little while for them, then ends, names each picture not saved
    // and writes its settings. Each window is on a display of its own, and the three windows
    // receive and end side by side.
    enum class Ending { Signal, CloseTwice, Display };
    struct Row
    {
        Ending ending;
        const char *name;
        // Qt's X11 plugin ends the process from inside the event loop; the end is the signal's.
        int exitCode;
    };
    const Row rows[] = {{Ending::Signal, "a signal while they hang", 0},
                        {Ending::CloseTwice, "closed twice: ends at once", 0},
                        {Ending::Display, "the display goes while they hang", 1}};
    std::array<VirtualDisplay, std::size(rows)> displays;
    std::array<HangingSaves, std::size(rows)> rigs;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        QVERIFY(rigs[i].makeFolders());
        if (!rigs[i].drive.mount(rigs[i].backing, rigs[i].pictures))
            CANNOT_RUN(qPrintable(rigs[i].drive.problem()));
        QVERIFY(displays[i].start());
        prepareHangingSaves(rigs[i], displays[i], displays[i].environment());
        if (QTest::currentTestFailed())
            return;
    }
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        pressStartWithHangingSaves(rigs[i], displays[i]);
        if (QTest::currentTestFailed())
            return;
    }
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        HangingSaves &rig = rigs[i];
        receiveIntoHangingSaves(rig, displays[i]);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(QDir(rig.backing).entryList(QDir::Files | QDir::Hidden).isEmpty(), rows[i].name);
        switch (rows[i].ending) {
        case Ending::Signal:
            ::kill(rig.lumidex, SIGTERM);
            break;
        case Ending::CloseTwice:
            // The end waits for the saves under way unless asked a second time.
            requestEnd(displays[i], rig.window);
            requestEnd(displays[i], rig.window);
            break;
        case Ending::Display:
            QVERIFY(displays[i].stop());
            break;
        }
    }
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        HangingSaves &rig = rigs[i];
        const QString name = QString::fromLatin1(rows[i].name) + QStringLiteral(": ");
        // The program ends with a save held: its thread waits in the drive, which can only
        // fail the creation once the rest of the program has ended.
        QVERIFY2(QTest::qWaitFor(
                     [&] { return rig.program.state() == QProcess::NotRunning || processState(rig.lumidex) == 'Z'; },
                     ConditionBoundMs),
                 rows[i].name);
        rig.drive.fail();
        QVERIFY2(rig.program.waitForFinished(ConditionBoundMs), rows[i].name);
        const QString errors = QString::fromUtf8(rig.program.readAllStandardError());
        QVERIFY2(rig.program.exitStatus() == QProcess::NormalExit && rig.program.exitCode() == rows[i].exitCode,
                 qPrintable(name
                            + QStringLiteral("exit %1, %2: %3")
                                  .arg(rig.program.exitStatus())
                                  .arg(rig.program.exitCode())
                                  .arg(errors)));
        // Each picture not saved is named by the path it was to have; nothing came out partial.
        const QStringList notSaved =
            errors.split(QLatin1Char('\n'))
                .filter(QStringLiteral("not saved: the program ended while it was being written"));
        QVERIFY2(notSaved.size() == 2, qPrintable(name + errors));
        for (const QString &said : notSaved)
            QVERIFY2(said.contains(rig.pictures + QLatin1Char('/')), qPrintable(name + said));
        QVERIFY2(QDir(rig.backing).entryList(QDir::Files | QDir::Hidden).isEmpty(), rows[i].name);
        // The settings were still written.
        QVERIFY2(readFile(rig.iniPath).contains("AutoSave=1"), qPrintable(name + readFile(rig.iniPath)));
    }
}

void TestApp::stopWaitsForASaveAboutToEnd()
{
    // A stop comes while the stick the picture goes to stalls for a moment: the end waits for
    // the save, which then ends whole, instead of giving it up.
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    FatStick stick;
    QString why;
    if (!stick.mount(temp.path(), why))
        CANNOT_RUN(qPrintable(why));
    const QByteArray expectedFirst = expectedFirstPicture(temp);
    QVERIFY(!expectedFirst.isEmpty());
    QProcess sim;
    const QString line =
        startSimulator(sim, {QStringLiteral("--count"), QStringLiteral("1"), QStringLiteral("--hold")});
    QVERIFY(!line.isEmpty());
    const auto endSimulator = qScopeGuard([&] {
        sim.terminate();
        if (!sim.waitForFinished(10000))
            sim.kill();
    });
    const QString config = temp.filePath(QStringLiteral("config"));
    QVERIFY(QDir().mkpath(config + QStringLiteral("/lumidex")));
    QVERIFY(writeFile(config + QStringLiteral("/lumidex/LUMIDEX.INI"),
                      "[File]\nSaveDir=" + stick.path().toUtf8() + "/\n[Ports]\nCOM1=" + line.toUtf8() + "\n"));

    QProcess program;
    QVERIFY(m_display.startLumidex(program, QFile::encodeName(config)));
    const auto cleanUp = qScopeGuard([&] {
        stick.resume();
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
        }
    });
    const QString window = m_display.waitForWindow(QStringLiteral("Lumidex2"));
    QVERIFY2(!window.isEmpty(), "the main window did not appear");
    const pid_t lumidex = pid_t(program.processId());
    QVERIFY(stick.hold());
    pressStart(window);
    QVERIFY2(m_display.waitForCaption(window, QStringLiteral("Lumidex2 -受信完了-")),
             qPrintable(m_display.caption(window)));
    ::kill(lumidex, SIGTERM);
    // The stick goes on once the end has begun its wait (its main thread sleeps between looks
    // at the save), or the program has ended without one.
    QVERIFY(QTest::qWaitFor(
        [&] {
            const QByteArray call = readFile(QStringLiteral("/proc/%1/syscall").arg(lumidex));
            return program.state() == QProcess::NotRunning || processState(lumidex) == 'Z' || call.startsWith("230 ")
                || call.startsWith("35 ");
        },
        ConditionBoundMs));
    QVERIFY(stick.resume());
    QVERIFY(program.state() == QProcess::NotRunning || program.waitForFinished(ConditionBoundMs));
    const QString errors = QString::fromUtf8(program.readAllStandardError());
    QVERIFY2(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0, qPrintable(errors));
    QVERIFY2(!errors.contains(QLatin1String("not saved")), qPrintable(errors));
    const QStringList saved = QDir(stick.path()).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(saved.size(), 1);
    QCOMPARE(readFile(QDir(stick.path()).filePath(saved.first())), expectedFirst);
}

QTEST_GUILESS_MAIN(TestApp)
#include "tst_app.moc"
