// SPDX-License-Identifier: MIT
// The real lumidex on a virtual X display under limits set in its own process only: threads
// that cannot start (an address-space limit too small for a thread's stack) and few file
// descriptors. A stop signal must end it whatever failed before; under a tight descriptor
// limit it must keep receiving and saving, name the reason of a save that found no descriptor,
// and still write its settings at an orderly end.
#include "bounds.h"
#include "cannotrun.h"
#include "files.h"
#include "programs.h"
#include "virtualdisplay.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

namespace {

// Calls nothing but system calls: used between fork and exec.
bool lowerLimit(int resource, rlim_t value)
{
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0)
        return false;
    limit.rlim_cur = value;
    return setrlimit(resource, &limit) == 0;
}

// The descriptors a process holds in the low numbers a limit counts, where new ones are made
// (a descriptor inherited far above, from whatever started the test, takes no room there).
int descriptorsHeld(qint64 pid)
{
    constexpr int Low = 64;
    int held = 0;
    const QStringList entries =
        QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::NoDotAndDotDot | QDir::System | QDir::Files);
    for (const QString &entry : entries)
        held += entry.toInt() < Low ? 1 : 0;
    return held;
}

// The lowest descriptor number the process does not hold. The limit bounds the numbers of new
// descriptors, not their count: at this limit the process can open nothing more until it
// closes one.
int lowestFreeDescriptor(qint64 pid)
{
    const QDir held(QStringLiteral("/proc/%1/fd").arg(pid));
    int number = 0;
    while (held.exists(QString::number(number)))
        ++number;
    return number;
}

// Whether the process catches `signalNumber` (it has installed its handler).
bool catches(qint64 pid, int signalNumber)
{
    const QList<QByteArray> lines = readFile(QStringLiteral("/proc/%1/status").arg(pid)).split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signalNumber - 1)) & 1;
    }
    return false;
}

} // namespace

class TestWindowLimits : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void stopSignalWhenThreadsCannotStart();
    void fewDescriptors_data();
    void fewDescriptors();

private:
    // Starts the simulator with `pictures` pictures on a new pseudo-terminal; its path.
    static QString startSimulator(QProcess &sim, int pictures);
    // Settings that map COM1 to `device` and save into `pictures`.
    static QString prepareSettings(const QTemporaryDir &temp, const QString &device, const QString &pictures);
    VirtualDisplay m_display;
};

void TestWindowLimits::initTestCase()
{
#ifdef __SANITIZE_ADDRESS__
    // The sanitizers' own address space and the pipes they check memory through are what
    // these limits take away: they would fail before the program does.
    QSKIP("the limits leave nothing for the sanitizers");
#endif
    if (!VirtualDisplay::available())
        CANNOT_RUN("needs Xvfb and xdotool (./test.sh installs them)");
    QVERIFY(m_display.start());
}

QString TestWindowLimits::startSimulator(QProcess &sim, int pictures)
{
    sim.start(builtProgram("lumidex-sim"),
              {QStringLiteral("--pty"), QStringLiteral("--full-speed"), QStringLiteral("--hold"),
               QStringLiteral("--count"), QString::number(pictures)});
    if (!sim.waitForStarted()
        || !QTest::qWaitFor([&] { return sim.canReadLine() || sim.waitForReadyRead(100); }, ConditionBoundMs))
        return {};
    return QString::fromLatin1(sim.readLine().trimmed());
}

QString TestWindowLimits::prepareSettings(const QTemporaryDir &temp, const QString &device, const QString &pictures)
{
    const QString iniPath = temp.filePath(QStringLiteral("config/lumidex/LUMIDEX.INI"));
    if (!QDir().mkpath(QFileInfo(iniPath).path()) || !QDir().mkpath(pictures)
        || !writeFile(iniPath, "[File]\nSaveDir=" + pictures.toUtf8() + "/\n[Ports]\nCOM1=" + device.toUtf8() + "\n"))
        return {};
    return iniPath;
}

void TestWindowLimits::stopSignalWhenThreadsCannotStart()
{
    // Each thread's stack is as large as the stack limit: with it above the address-space
    // limit, no thread can start, and Qt waits for ever for one it needs.
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    QProcess program;
    program.setChildProcessModifier([] {
        lowerLimit(RLIMIT_STACK, rlim_t(1) << 30);
        lowerLimit(RLIMIT_AS, rlim_t(600) << 20);
    });
    QVERIFY(m_display.startLumidex(program, QFile::encodeName(temp.filePath(QStringLiteral("config")))));
    QByteArray errors;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     errors += program.readAllStandardError();
                     return errors.contains("Thread creation error") || program.state() == QProcess::NotRunning;
                 },
                 ConditionBoundMs),
             errors.constData());
    QVERIFY2(program.state() == QProcess::Running, errors.constData());
    // A signal before the program has its handler would end it by the default action.
    QVERIFY(QTest::qWaitFor([&] { return catches(program.processId(), SIGTERM); }, ConditionBoundMs));

    ::kill(pid_t(program.processId()), SIGTERM);
    QVERIFY2(program.waitForFinished(ConditionBoundMs), "the program did not end on SIGTERM");
    errors += program.readAllStandardError();
    // In order, or, where the event loop never came to take the signal up, as SIGTERM would.
    QVERIFY2(
        (program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0)
            || (program.exitStatus() == QProcess::CrashExit && errors.contains("the stop signal was not taken up")),
        errors.constData());
}

void TestWindowLimits::fewDescriptors_data()
{
    QTest::addColumn<int>("spare"); // descriptors beyond those the idle window holds
    QTest::addColumn<bool>("saves");
    // A save holds up to three descriptors at once (the folder, the file, the folder's list
    // while it looks for a free name), and the pool writes two saves at a time when pictures
    // come faster than the disk takes them, as on a loaded machine.
    QTest::newRow("room for the port and two saves") << 1 + 2 * 3 << true;
    QTest::newRow("room for the port only") << 2 << false;
}

void TestWindowLimits::fewDescriptors()
{
    QFETCH(int, spare);
    QFETCH(bool, saves);
    constexpr int Pictures = 40;

    // What the idle window holds here (it depends on the desktop: a session bus, the icon
    // theme), measured on a window without a limit.
    int idle = 0;
    {
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        QProcess program;
        QVERIFY(m_display.startLumidex(program, QFile::encodeName(temp.filePath(QStringLiteral("config")))));
        QVERIFY(!m_display.waitForWindow(QStringLiteral("Lumidex2")).isEmpty());
        // The window has painted once it is visible; its drawing thread is made by then.
        m_display.xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                           QStringLiteral("--pid"), QString::number(program.processId()), QStringLiteral("--name"),
                           QStringLiteral("Lumidex2")});
        QTest::qWait(0);
        idle = descriptorsHeld(program.processId());
        program.terminate();
        QVERIFY(program.waitForFinished(ConditionBoundMs));
    }
    QVERIFY(idle > 3);
    const int limit = idle + spare;

    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    QProcess sim;
    const QString device = startSimulator(sim, Pictures);
    QVERIFY(device.startsWith(QLatin1String("/dev/")));
    const QString pictures = temp.filePath(QStringLiteral("pictures"));
    const QString iniPath = prepareSettings(temp, device, pictures);
    QVERIFY(!iniPath.isEmpty());

    QProcess program;
    program.setChildProcessModifier([limit] { lowerLimit(RLIMIT_NOFILE, rlim_t(limit)); });
    QVERIFY(m_display.startLumidex(program, QFile::encodeName(temp.filePath(QStringLiteral("config")))));
    const QString window = m_display.waitForWindow(QStringLiteral("Lumidex2"));
    QVERIFY2(!window.isEmpty(), program.readAllStandardError().constData());
    m_display.xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                       QStringLiteral("--pid"), QString::number(program.processId()), QStringLiteral("--name"),
                       QStringLiteral("Lumidex2")});
    // The window is mapped (waitForWindow): the click goes to it, and Start took once the
    // caption names the reception.
    m_display.click(window, StartButtonCentre);
    QVERIFY2(QTest::qWaitFor([&] { return m_display.caption(window).startsWith(QLatin1String("Lumidex2 -")); },
                             ConditionBoundMs),
             qPrintable(m_display.caption(window) + QLatin1Char(' ')
                        + QString::fromLocal8Bit(program.readAllStandardError())));

    QByteArray errors;
    if (saves) {
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return QDir(pictures).entryList({QStringLiteral("*.BMP")}).size() == Pictures
                             || program.state() == QProcess::NotRunning;
                     },
                     2 * ConditionBoundMs),
                 qPrintable(QStringLiteral("%1 of %2 saved (limit %3): %4")
                                .arg(QDir(pictures).entryList({QStringLiteral("*.BMP")}).size())
                                .arg(Pictures)
                                .arg(limit)
                                .arg(QString::fromLocal8Bit(program.readAllStandardError()))));
    } else {
        // The window's own count of descriptors varies by one or two between runs (what it
        // holds while it starts, the port's lock file): measured from the idle window, the
        // limit may leave room for a save. Once the port is open the limit is brought down to
        // what the program then holds.
        const pid_t pid = pid_t(program.processId());
        rlimit now{};
        QCOMPARE(::prlimit(pid, RLIMIT_NOFILE, nullptr, &now), 0);
        now.rlim_cur = rlim_t(lowestFreeDescriptor(pid));
        QCOMPARE(::prlimit(pid, RLIMIT_NOFILE, &now, nullptr), 0);
        // Every save finds no descriptor, and says so.
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         errors += program.readAllStandardError();
                         return errors.count("not saved") >= 2 || program.state() == QProcess::NotRunning;
                     },
                     2 * ConditionBoundMs),
                 errors.constData());
        QVERIFY2(errors.contains("not saved: save error!!-1: Too many open files"), errors.constData());
    }
    QVERIFY2(program.state() == QProcess::Running, errors.constData());

    // The orderly end still writes the settings: the file lacked three keys.
    ::kill(pid_t(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(ConditionBoundMs));
    errors += program.readAllStandardError();
    QVERIFY2(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0, errors.constData());
    const QByteArray after = readFile(iniPath);
    QVERIFY2(after.contains("PortIdx=0\nBaudRateIdx=1\n") && after.contains("[Flags]\nAutoSave=1\n"),
             (after + errors).constData());
    sim.kill();
    sim.waitForFinished();
}

QTEST_GUILESS_MAIN(TestWindowLimits)
#include "tst_windowlimits.moc"
