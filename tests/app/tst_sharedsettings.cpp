// SPDX-License-Identifier: MIT
// The settings file is the user's: they edit it while the window runs, and two windows may
// share it. The real lumidex on a virtual X display, driven by xdotool, must write only what
// it changed, soon after the change and at its end, and leave every other value as the file
// holds it then.
#include "bounds.h"
#include "cannotrun.h"
#include "files.h"
#include "virtualdisplay.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <QRegularExpression>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr QPoint AutoSaveBoxCentre(380, 264); // 372,256, 69 x 17
constexpr QPoint BitRateListCentre(404, 166); // 368,156, 73 x 20

const QByteArray StartingFile = "; kept by hand\n[File]\nSaveDir=/srv/pictures/\n[Serial]\nPortIdx=0\nBaudRateIdx=1\n"
                                "\n[Flags]\nAutoSave=1\n";

// Another program that rewrites the value Count of section Editor every 2 ms, reading the file
// each time, and counts the times it finds its value older than it wrote it. It replaces the
// file as careful editors do: a new file swapped with the old one, and swapped back when the
// old one is not the file it read (another program's write that came in between stays, and
// the editor tries again). A line "pause" on its input makes it stop between two rewrites and
// say "paused"; "go" lets it go on. It ends when its input does.
const char EditorScript[] = R"py(
import ctypes, os, re, sys, threading, time
libc = ctypes.CDLL(None, use_errno=True)
AT_FDCWD, RENAME_EXCHANGE = -100, 2
def exchange(a, b):
    if libc.renameat2(AT_FDCWD, a.encode(), AT_FDCWD, b.encode(), RENAME_EXCHANGE) != 0:
        raise OSError(ctypes.get_errno(), "renameat2")
path = sys.argv[1]
state = {"pause": False, "stop": False}
told = threading.Condition()
def listen():
    for line in sys.stdin:
        with told:
            state["pause"] = line.strip() == "pause"
            told.notify_all()
    with told:
        state["stop"] = True
        told.notify_all()
threading.Thread(target=listen, daemon=True).start()
last = backwards = 0
print("ready", flush=True)
while True:
    with told:
        if state["pause"] and not state["stop"]:
            print("paused", flush=True)
            told.wait_for(lambda: not state["pause"] or state["stop"])
        if state["stop"]:
            break
    with open(path, "rb") as f:
        read = os.fstat(f.fileno()).st_ino
        text = f.read()
    found = re.search(rb"\[Editor\]\nCount=(\d+)", text)
    if not found or int(found.group(1)) != last:
        backwards += 1
        print("found %s after writing %d" % (found.group(1) if found else None, last), file=sys.stderr, flush=True)
    with open(path + ".new", "wb") as f:
        f.write(re.sub(rb"(\[Editor\]\nCount=)\d+", rb"\g<1>%d" % (last + 1), text))
        mine = os.fstat(f.fileno()).st_ino
    exchange(path + ".new", path)
    if os.stat(path + ".new").st_ino == read:
        last += 1
    elif os.stat(path).st_ino == mine:
        exchange(path + ".new", path)
    os.unlink(path + ".new")
    time.sleep(0.002)
print("backwards=%d last=%d" % (backwards, last), flush=True)
)py";

// A settings folder holding `content`, and the FIFO through which the test lets a held write
// of the window go on.
struct HeldSettings
{
    QTemporaryDir temp;
    QString config = temp.filePath(QStringLiteral("config"));
    QString iniPath = config + QStringLiteral("/lumidex/LUMIDEX.INI");
    QString hold = temp.filePath(QStringLiteral("hold"));

    [[nodiscard]] bool prepare(const QByteArray &content = StartingFile) const
    {
        return temp.isValid() && QDir().mkpath(QFileInfo(iniPath).path()) && writeFile(iniPath, content)
            && ::mkfifo(QFile::encodeName(hold).constData(), 0600) == 0;
    }
};

} // namespace

class TestSharedSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void handEditDuringTheRunStays();
    void twoWindowsKeepEachOthersChanges_data();
    void twoWindowsKeepEachOthersChanges();
    void rewritesWhatWasReadInTheDesignedForm();
    void lineAddedDuringAHeldWriteStays();
    void twoWindowsWritingAtOnce();
    void concurrentEditorNeverGoesBackwards();
    void relativeConfigHomeIsIgnored();

private:
    // Starts a window on the settings under `config`, with `env` added to the display's
    // environment; its X window, or empty.
    QString startWindow(QProcess &program, const QString &config, const QProcessEnvironment &env = {});
    // Where a write of the window is held.
    enum class HoldAt {
        // The first sync of a file in the settings folder: the file has been read, and not yet
        // looked at again.
        Sync,
        // The first swap of the new file with the old: the old one has been looked at, and is
        // still in place.
        Exchange,
    };
    // The variables that hold the window's first write in the settings folder under `config`,
    // at `at`, until the test writes to the FIFO `hold`.
    static QProcessEnvironment heldSync(const QString &config, const QString &hold, HoldAt at = HoldAt::Sync);
    // Waits until a program holds a write on the FIFO `hold`; its writing end, or -1.
    static int waitForHeldSync(const QString &hold);
    // The started program's main window once it takes input, or empty.
    QString waitForMainWindow(QProcess &program);
    static bool endWindow(QProcess &program);
    // Waits until the file holds `line` (a whole line).
    static bool waitForLine(const QString &path, const QByteArray &line);

    VirtualDisplay m_display;
};

void TestSharedSettings::initTestCase()
{
    if (!VirtualDisplay::available())
        CANNOT_RUN("needs Xvfb and xdotool (./test.sh installs them)");
    QVERIFY(m_display.start());
}

QString TestSharedSettings::startWindow(QProcess &program, const QString &config, const QProcessEnvironment &env)
{
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment all = m_display.environment();
    all.insert(env);
    if (!m_display.startLumidex(program, QFile::encodeName(config), all))
        return {};
    return waitForMainWindow(program);
}

QString TestSharedSettings::waitForMainWindow(QProcess &program)
{
    QString window;
    (void)QTest::qWaitFor(
        [&] {
            window =
                m_display
                    .xdotool({QStringLiteral("search"), QStringLiteral("--pid"), QString::number(program.processId()),
                              QStringLiteral("--name"), QStringLiteral("Lumidex2")})
                    .section(QLatin1Char('\n'), 0, 0);
            return !window.isEmpty();
        },
        ConditionBoundMs);
    // Mapped is not yet ready for input: the window takes clicks once it has been painted.
    if (!window.isEmpty())
        m_display.xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                           QStringLiteral("--pid"), QString::number(program.processId()), QStringLiteral("--name"),
                           QStringLiteral("Lumidex2")});
    return window;
}

bool TestSharedSettings::endWindow(QProcess &program)
{
    ::kill(pid_t(program.processId()), SIGTERM);
    return program.waitForFinished(ConditionBoundMs) && program.exitStatus() == QProcess::NormalExit
        && program.exitCode() == 0;
}

bool TestSharedSettings::waitForLine(const QString &path, const QByteArray &line)
{
    return QTest::qWaitFor([&] { return readFile(path).split('\n').contains(line); }, ConditionBoundMs);
}

void TestSharedSettings::handEditDuringTheRunStays()
{
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QString config = temp.filePath(QStringLiteral("config"));
    const QString iniPath = config + QStringLiteral("/lumidex/LUMIDEX.INI");
    QVERIFY(QDir().mkpath(QFileInfo(iniPath).path()));
    QVERIFY(writeFile(iniPath, StartingFile));

    QProcess program;
    const QString window = startWindow(program, config);
    QVERIFY2(!window.isEmpty(), "the main window did not appear");

    // The user edits two values in the file, then unticks automatic saving in the window.
    QByteArray edited = StartingFile;
    edited.replace("BaudRateIdx=1", "BaudRateIdx=3").replace("SaveDir=/srv/pictures/", "SaveDir=/srv/other/");
    QVERIFY(writeFile(iniPath, edited));
    m_display.click(window, AutoSaveBoxCentre);
    // The change reaches the file while the window runs, and the edit is kept.
    QVERIFY2(waitForLine(iniPath, "AutoSave=0"), readFile(iniPath).constData());
    QByteArray expected = edited;
    expected.replace("AutoSave=1", "AutoSave=0");
    QCOMPARE(readFile(iniPath), expected);

    // An edit after that write is kept by the end too.
    QVERIFY(writeFile(iniPath, QByteArray(expected).replace("PortIdx=0", "PortIdx=5")));
    QVERIFY(endWindow(program));
    QCOMPARE(readFile(iniPath), expected.replace("PortIdx=0", "PortIdx=5"));
}

void TestSharedSettings::twoWindowsKeepEachOthersChanges_data()
{
    QTest::addColumn<bool>("firstEndsFirst");
    QTest::newRow("first ends first") << true;
    QTest::newRow("second ends first") << false;
}

void TestSharedSettings::twoWindowsKeepEachOthersChanges()
{
    QFETCH(bool, firstEndsFirst);
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QString config = temp.filePath(QStringLiteral("config"));
    const QString iniPath = config + QStringLiteral("/lumidex/LUMIDEX.INI");
    QVERIFY(QDir().mkpath(QFileInfo(iniPath).path()));
    QVERIFY(writeFile(iniPath, StartingFile));

    QProcess first;
    const QString firstWindow = startWindow(first, config);
    QVERIFY2(!firstWindow.isEmpty(), "the first window did not appear");
    QProcess second;
    const QString secondWindow = startWindow(second, config);
    QVERIFY2(!secondWindow.isEmpty(), "the second window did not appear");
    // Side by side, so that each takes its own clicks.
    m_display.xdotool({QStringLiteral("windowmove"), QStringLiteral("--sync"), firstWindow, QStringLiteral("0"),
                       QStringLiteral("0")});
    m_display.xdotool({QStringLiteral("windowmove"), QStringLiteral("--sync"), secondWindow, QStringLiteral("520"),
                       QStringLiteral("0")});

    // The first unticks automatic saving; the second picks the next bit rate, 38400.
    m_display.click(firstWindow, AutoSaveBoxCentre);
    QVERIFY2(waitForLine(iniPath, "AutoSave=0"), readFile(iniPath).constData());
    m_display.click(secondWindow, BitRateListCentre);
    m_display.xdotool({QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Return")});
    QVERIFY2(waitForLine(iniPath, "BaudRateIdx=2"), readFile(iniPath).constData());

    QVERIFY(endWindow(firstEndsFirst ? first : second));
    QVERIFY(endWindow(firstEndsFirst ? second : first));
    QCOMPARE(readFile(iniPath),
             QByteArray(StartingFile).replace("AutoSave=1", "AutoSave=0").replace("BaudRateIdx=1", "BaudRateIdx=2"));
}

void TestSharedSettings::rewritesWhatWasReadInTheDesignedForm()
{
    // An index beyond its list comes back as -1, a flag of 2 as 1, a folder with its
    // separator, and a missing key is added; a value edited during the run keeps its edit,
    // however it was written.
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QString config = temp.filePath(QStringLiteral("config"));
    const QString iniPath = config + QStringLiteral("/lumidex/LUMIDEX.INI");
    QVERIFY(QDir().mkpath(QFileInfo(iniPath).path()));
    QVERIFY(writeFile(iniPath, "[File]\nSaveDir=/srv/pictures\n[Serial]\nPortIdx=8\n[Flags]\nAutoSave=2\n"));

    QProcess program;
    QVERIFY2(!startWindow(program, config).isEmpty(), "the main window did not appear");
    QVERIFY(writeFile(iniPath, "[File]\nSaveDir=/srv/pictures\n[Serial]\nPortIdx=0x3\n[Flags]\nAutoSave=2\n"));
    QVERIFY(endWindow(program));
    QCOMPARE(readFile(iniPath),
             QByteArray("[File]\nSaveDir=/srv/pictures/\n[Serial]\nPortIdx=0x3\nBaudRateIdx=1\n[Flags]\nAutoSave=1\n"));
}

QProcessEnvironment TestSharedSettings::heldSync(const QString &config, const QString &hold, HoldAt at)
{
    QProcessEnvironment env;
    if (at == HoldAt::Exchange)
        env.insert(QStringLiteral("LUMIDEX_TEST_HOLD_AT"), QStringLiteral("exchange"));
    env.insert(QStringLiteral("LD_PRELOAD"),
               QStringLiteral(LUMIDEX_BIN_DIR "/tests/common/liblumidex_test_holdsync.so"));
    env.insert(QStringLiteral("LUMIDEX_TEST_HOLD_FOLDER"), config + QStringLiteral("/lumidex"));
    env.insert(QStringLiteral("LUMIDEX_TEST_HOLD_FIFO"), hold);
    // A sanitizer build wants its runtime first; the preloaded piece goes before it.
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               qEnvironmentVariable("ASAN_OPTIONS") + QStringLiteral(":verify_asan_link_order=0"));
    return env;
}

int TestSharedSettings::waitForHeldSync(const QString &hold)
{
    // A FIFO opens for writing only once there is a reader: the held sync.
    int fd = -1;
    (void)QTest::qWaitFor(
        [&] {
            fd = ::open(QFile::encodeName(hold).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            return fd >= 0;
        },
        ConditionBoundMs);
    return fd;
}

void TestSharedSettings::lineAddedDuringAHeldWriteStays()
{
    // A slow disk: the window's write is held in its sync, after it has read the file and
    // before it replaces it. A line added by hand meanwhile must be there afterwards.
    const HeldSettings files;
    QVERIFY(files.prepare());
    const QString &config = files.config;
    const QString &iniPath = files.iniPath;
    const QString &hold = files.hold;

    QProcess program;
    const QString window = startWindow(program, config, heldSync(config, hold));
    QVERIFY2(!window.isEmpty(), "the main window did not appear");
    m_display.click(window, AutoSaveBoxCentre);
    const int held = waitForHeldSync(hold);
    QVERIFY2(held >= 0, "the window's write was never held");
    const QByteArray byHand = StartingFile + "\n[Ports]\nCOM2=/dev/ttyACM0\n";
    QVERIFY(writeFile(iniPath, byHand));
    QCOMPARE(::write(held, "g", 1), ssize_t(1));
    ::close(held);

    const QByteArray expected = QByteArray(byHand).replace("AutoSave=1", "AutoSave=0");
    QVERIFY2(waitForLine(iniPath, "AutoSave=0"), readFile(iniPath).constData());
    QCOMPARE(readFile(iniPath), expected);
    QVERIFY(endWindow(program));
    QCOMPARE(readFile(iniPath), expected);
}

void TestSharedSettings::twoWindowsWritingAtOnce()
{
    // The first window's write is held half done while the second writes a change of its own:
    // both changes end up in the file.
    const HeldSettings files;
    QVERIFY(files.prepare());
    const QString &config = files.config;
    const QString &iniPath = files.iniPath;
    const QString &hold = files.hold;

    QProcess first;
    const QString firstWindow = startWindow(first, config, heldSync(config, hold));
    QVERIFY2(!firstWindow.isEmpty(), "the first window did not appear");
    QProcess second;
    const QString secondWindow = startWindow(second, config);
    QVERIFY2(!secondWindow.isEmpty(), "the second window did not appear");
    m_display.xdotool({QStringLiteral("windowmove"), QStringLiteral("--sync"), firstWindow, QStringLiteral("0"),
                       QStringLiteral("0")});
    m_display.xdotool({QStringLiteral("windowmove"), QStringLiteral("--sync"), secondWindow, QStringLiteral("520"),
                       QStringLiteral("0")});

    m_display.click(firstWindow, AutoSaveBoxCentre);
    const int held = waitForHeldSync(hold);
    QVERIFY2(held >= 0, "the first window's write was never held");
    m_display.click(secondWindow, BitRateListCentre);
    m_display.xdotool({QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Return")});
    QCOMPARE(::write(held, "g", 1), ssize_t(1));
    ::close(held);

    const QByteArray expected =
        QByteArray(StartingFile).replace("AutoSave=1", "AutoSave=0").replace("BaudRateIdx=1", "BaudRateIdx=2");
    QVERIFY2(QTest::qWaitFor([&] { return readFile(iniPath) == expected; }, 20000), readFile(iniPath).constData());
    QVERIFY(endWindow(first));
    QVERIFY(endWindow(second));
    QCOMPARE(readFile(iniPath), expected);
}

void TestSharedSettings::concurrentEditorNeverGoesBackwards()
{
    // Another program rewrites a value of its own every 2 ms, reading the file each time, while
    // the user ticks and unticks automatic saving, one change a write. The other program must
    // never find its value older than it wrote it. The first write is held at its worst moment,
    // after the window has looked at the file and before its new file takes the old one's place,
    // until the other program has written; the later ones meet its writes where they happen to.
    const HeldSettings files;
    QVERIFY(files.prepare(StartingFile + "\n[Editor]\nCount=0\n"));
    const QString &iniPath = files.iniPath;

    QProcess program;
    const QString window = startWindow(program, files.config, heldSync(files.config, files.hold, HoldAt::Exchange));
    QVERIFY2(!window.isEmpty(), "the main window did not appear");

    QProcess editor;
    editor.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    editor.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QString::fromLatin1(EditorScript), iniPath});
    QVERIFY(editor.waitForStarted());
    // What the other program says next is `line`.
    const auto editorSays = [&editor](const QByteArray &line) {
        return QTest::qWaitFor(
                   [&] {
                       if (!editor.canReadLine())
                           editor.waitForReadyRead(100);
                       return editor.canReadLine();
                   },
                   ConditionBoundMs)
            && editor.readLine().trimmed() == line;
    };
    QVERIFY(editorSays("ready"));

    m_display.click(window, AutoSaveBoxCentre + QPoint(16, 0));
    const int held = waitForHeldSync(files.hold);
    QVERIFY2(held >= 0, "the window's write was never held");
    const auto count = [&iniPath] {
        return QRegularExpression(QStringLiteral("\\[Editor\\]\nCount=(\\d+)"))
            .match(QString::fromLatin1(readFile(iniPath)))
            .captured(1);
    };
    const QString lookedAt = count();
    QVERIFY2(QTest::qWaitFor([&] { return count() != lookedAt; }, ConditionBoundMs),
             "the other program did not write while the window's write was held");
    // The other program waits while the window's write ends, so that it reads the file only
    // once the window has put its last write back.
    editor.write("pause\n");
    QVERIFY(editorSays("paused"));
    QCOMPARE(::write(held, "g", 1), ssize_t(1));
    ::close(held);
    QVERIFY2(waitForLine(iniPath, "AutoSave=0"), readFile(iniPath).constData());
    editor.write("go\n");

    // Each later click waits until the file shows its change, so that each change gets a write
    // of its own. The clicks alternate between two points of the box too far apart for a double
    // click.
    constexpr int Clicks = 4;
    for (int click = 2; click <= Clicks; ++click) {
        m_display.click(window, AutoSaveBoxCentre + QPoint(click % 2 == 0 ? 0 : 16, 0));
        const QByteArray shown = click % 2 == 0 ? "AutoSave=1" : "AutoSave=0";
        QVERIFY2(waitForLine(iniPath, shown), qPrintable(QStringLiteral("click %1 did not show").arg(click)));
    }

    editor.closeWriteChannel();
    QVERIFY(editor.waitForFinished(ConditionBoundMs));
    const QByteArray summary = editor.readAllStandardOutput().trimmed();
    const QRegularExpressionMatch counts =
        QRegularExpression(QStringLiteral("^backwards=(\\d+) last=(\\d+)$")).match(QString::fromLatin1(summary));
    QVERIFY2(counts.hasMatch(), summary.constData());
    std::printf("%s\n", summary.constData());
    QCOMPARE(counts.captured(1).toInt(), 0);
    const QByteArray lastCount = "Count=" + counts.captured(2).toLatin1();
    QVERIFY(readFile(iniPath).split('\n').contains(lastCount));

    // One more click, and the end, put the window's own state in the file.
    m_display.click(window, AutoSaveBoxCentre + QPoint(16, 0));
    QVERIFY(endWindow(program));
    const QList<QByteArray> lines = readFile(iniPath).split('\n');
    QVERIFY2(lines.contains("AutoSave=0") && lines.contains(lastCount), readFile(iniPath).constData());
}

void TestSharedSettings::relativeConfigHomeIsIgnored()
{
    // A relative XDG_CONFIG_HOME is invalid and is ignored: the file is the one under the home
    // folder, not one under the folder the program was started in.
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QString home = temp.filePath(QStringLiteral("home"));
    const QString homeIni = home + QStringLiteral("/.config/lumidex/LUMIDEX.INI");
    const QString relativeIni = temp.filePath(QStringLiteral("config/lumidex/LUMIDEX.INI"));
    for (const QString &path : {homeIni, relativeIni}) {
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QVERIFY(writeFile(path, StartingFile));
    }

    QProcess program;
    program.setWorkingDirectory(temp.path());
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment env = m_display.environment();
    env.insert(QStringLiteral("HOME"), home);
    QVERIFY(m_display.startLumidex(program, "config", env));
    const QString window = waitForMainWindow(program);
    QVERIFY2(!window.isEmpty(), "the main window did not appear");
    m_display.click(window, AutoSaveBoxCentre);
    QVERIFY2(waitForLine(homeIni, "AutoSave=0"), readFile(homeIni).constData());
    QVERIFY(endWindow(program));
    QCOMPARE(readFile(relativeIni), StartingFile);
}

QTEST_GUILESS_MAIN(TestSharedSettings)
#include "tst_sharedsettings.moc"
