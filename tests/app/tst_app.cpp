// The real lumidex program driven as a person would: on a virtual X display, with a settings
// file in a temporary XDG_CONFIG_HOME that maps COM1 to the device simulator's pseudo-terminal,
// xdotool presses Start, a picture arrives and is saved, and SIGTERM ends the program, which
// must write its settings back keeping the file's other lines. The device is also unplugged
// in the middle of a picture and plugged back, and the window must go on by itself.
#include "../common/files.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <unistd.h>

namespace {

QString binary(const char *name)
{
    return QStringLiteral(LUMIDEX_BIN_DIR "/bin/") + QLatin1String(name);
}

// CPU seconds (user + system) of a running process.
double cpuSeconds(qint64 pid)
{
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
}

} // namespace

class TestApp : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void receivesAndKeepsSettings();
    void goesOnWhenPluggedBack();

private:
    QString xdotool(const QStringList &arguments);
    QString waitForWindow(const QString &name);
    // Waits until the window's caption is `caption` (trailing blanks aside).
    bool waitForCaption(const QString &window, const QString &caption, int boundMs = 20000);
    // The file the simulator's first picture must be saved as.
    QByteArray expectedFirstPicture(const QTemporaryDir &temp);
    // Starts the simulator on a new pseudo-terminal; returns the terminal's path.
    QString startSimulator(QProcess &sim, const QStringList &arguments);
    // Starts the window with its settings in `config`; returns the window found.
    QString startProgram(QProcess &program, const QString &config);
    void pressStart(const QString &window);
    // The pictures saved in `folder`, once there is one; empty if none comes.
    [[nodiscard]] static QStringList waitForPictures(const QString &folder);

    QProcess m_display;
    QString m_displayName;
};

void TestApp::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        QSKIP("needs Xvfb and xdotool (./test.sh installs them)");
    // Xvfb picks a free display number itself and tells it on the given descriptor.
    m_display.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                             QStringLiteral("-screen"), QStringLiteral("0"),
                                             QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                                             QStringLiteral("tcp")});
    QVERIFY(m_display.waitForStarted());
    QVERIFY(QTest::qWaitFor([&] { return m_display.canReadLine() || m_display.waitForReadyRead(100); }, 20000));
    m_displayName = QLatin1Char(':') + QString::fromLatin1(m_display.readLine().trimmed());
    QVERIFY(m_displayName.size() > 1);
}

void TestApp::cleanupTestCase()
{
    if (m_display.state() != QProcess::NotRunning) {
        m_display.terminate();
        m_display.waitForFinished(5000);
    }
}

QString TestApp::xdotool(const QStringList &arguments)
{
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_displayName);
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral("xdotool"), arguments);
    tool.waitForFinished(10000);
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

bool TestApp::waitForCaption(const QString &window, const QString &caption, int boundMs)
{
    return QTest::qWaitFor([&] { return xdotool({QStringLiteral("getwindowname"), window}) == caption.trimmed(); },
                           boundMs);
}

QByteArray TestApp::expectedFirstPicture(const QTemporaryDir &temp)
{
    // The simulator's first picture, replayed through lumidex-capture.
    const QString recording = temp.filePath(QStringLiteral("one.rec"));
    const QString reference = temp.filePath(QStringLiteral("reference"));
    if (!QDir().mkpath(reference)
        || QProcess::execute(binary("lumidex-sim"), {QStringLiteral("--output"), recording}) != 0)
        return {};
    QProcess replay;
    replay.start(binary("lumidex-capture"), {QStringLiteral("--input"), recording, QStringLiteral("--dir"), reference});
    if (!replay.waitForFinished(30000))
        return {};
    const QStringList expected = QDir(reference).entryList({QStringLiteral("*.BMP")});
    return expected.size() == 1 ? readFile(QDir(reference).filePath(expected.first())) : QByteArray();
}

QString TestApp::startSimulator(QProcess &sim, const QStringList &arguments)
{
    sim.start(binary("lumidex-sim"), QStringList{QStringLiteral("--pty")} + arguments);
    if (!sim.waitForStarted()
        || !QTest::qWaitFor([&] { return sim.canReadLine() || sim.waitForReadyRead(100); }, 10000))
        return {};
    const QString device = QString::fromLatin1(sim.readLine().trimmed());
    return device.startsWith(QLatin1String("/dev/")) ? device : QString();
}

QString TestApp::startProgram(QProcess &program, const QString &config)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_displayName);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("XAUTHORITY"));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(binary("lumidex"), {});
    if (!program.waitForStarted())
        return {};
    return waitForWindow(QStringLiteral("Lumidex2"));
}

void TestApp::pressStart(const QString &window)
{
    QTest::qWait(500);
    // Start sits at 368,16 (73 x 33) in the window's client area.
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("404"),
             QStringLiteral("32"), QStringLiteral("click"), QStringLiteral("1")});
}

QStringList TestApp::waitForPictures(const QString &folder)
{
    QStringList saved;
    (void)QTest::qWaitFor([&] {
        saved = QDir(folder).entryList({QStringLiteral("*.BMP")});
        return !saved.isEmpty();
    }, 60000);
    return saved;
}

QString TestApp::waitForWindow(const QString &name)
{
    QString window;
    (void)QTest::qWaitFor([&] {
        window = xdotool({QStringLiteral("search"), QStringLiteral("--name"), name}).section(QLatin1Char('\n'), 0, 0);
        return !window.isEmpty();
    }, 20000);
    return window;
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
    const QByteArray before = "; written by hand\n[File]\nSaveDir=" + pictures.toUtf8() + "/\n[Serial]\nPortIdx= $0\n"
                              "BaudRateIdx=0\n\n[Other]\nkey=value\n\n[Ports]\nCOM1=" + device.toUtf8() + "\n";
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
    QVERIFY(sim.waitForFinished(20000));
    QVERIFY2(waitForCaption(window, QStringLiteral("Lumidex2 "), 10000),
             qPrintable(xdotool({QStringLiteral("getwindowname"), window})));
    const double cpuBefore = cpuSeconds(program.processId());
    QTest::qWait(2000);
    const double cpuUsed = cpuSeconds(program.processId()) - cpuBefore;
    QVERIFY2(cpuUsed < 0.5, qPrintable(QStringLiteral("%1 s of CPU in 2 s after the port was lost").arg(cpuUsed)));

    ::kill(pid_t(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);

    const QByteArray after = readFile(iniPath);
    // The value is rewritten where it stands; the blank before it is the user's and stays.
    QVERIFY2(after.startsWith("; written by hand\n[File]\nSaveDir=" + pictures.toUtf8() + "/\n[Serial]\nPortIdx= 0\n"
                              "BaudRateIdx=0\n\n[Other]\nkey=value\n\n[Ports]\nCOM1=" + device.toUtf8() + "\n"),
             after.constData());
    QVERIFY2(after.endsWith("[Flags]\nAutoSave=1\n"), after.constData());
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
    const QString firstLine = startSimulator(first, {QStringLiteral("--pace"), QStringLiteral("--baud"), QStringLiteral("115200")});
    QVERIFY(!firstLine.isEmpty());
    QVERIFY(QFile::link(firstLine, link));
    const QString config = temp.filePath(QStringLiteral("config"));
    QVERIFY(QDir().mkpath(config + QStringLiteral("/lumidex")));
    QVERIFY(writeFile(config + QStringLiteral("/lumidex/LUMIDEX.INI"),
                      "[File]\nSaveDir=" + pictures.toUtf8() + "/\n[Serial]\nPortIdx=0\nBaudRateIdx=0\n[Ports]\nCOM1="
                          + link.toUtf8() + "\n"));

    QProcess program;
    const QString window = startProgram(program, config);
    QVERIFY2(!window.isEmpty(), "the main window did not appear");
    pressStart(window);
    QVERIFY2(waitForCaption(window, QStringLiteral("Lumidex2 -受信中-")),
             qPrintable(xdotool({QStringLiteral("getwindowname"), window})));

    // Unplugged: the link goes and the line dies.
    QVERIFY(QFile::remove(link));
    first.terminate();
    QVERIFY(first.waitForFinished(10000));
    QVERIFY(waitForCaption(window, QStringLiteral("Lumidex2 ")));

    // Plugged back, and nobody presses anything: the next picture arrives and is saved.
    QProcess second;
    const QString secondLine = startSimulator(second, {QStringLiteral("--count"), QStringLiteral("1"), QStringLiteral("--hold")});
    QVERIFY(!secondLine.isEmpty());
    QVERIFY(QFile::link(secondLine, link));
    const QStringList saved = waitForPictures(pictures);
    QVERIFY2(!saved.isEmpty(), "no picture was saved after plugging back");
    QVERIFY(waitForCaption(window, QStringLiteral("Lumidex2 -受信待ち-")));
    // The cut picture left nothing behind; the new one is whole.
    QCOMPARE(QDir(pictures).entryList(QDir::Files | QDir::Hidden), saved);
    QCOMPARE(saved.size(), 1);
    QCOMPARE(readFile(QDir(pictures).filePath(saved.first())), expectedBytes);

    ::kill(pid_t(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitCode(), 0);
    second.terminate();
    QVERIFY(second.waitForFinished(10000));
}

QTEST_GUILESS_MAIN(TestApp)
#include "tst_app.moc"
