// SPDX-License-Identifier: MIT
// The settings file is the user's: they edit it while the window runs, and two windows may
// share it. The real lumidex on a virtual X display, driven by xdotool, must write only what
// it changed, soon after the change and at its end, and leave every other value as the file
// holds it then.
#include "cannotrun.h"
#include "files.h"
#include "virtualdisplay.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

constexpr QPoint AutoSaveBoxCentre(380, 264); // 372,256, 69 x 17
constexpr QPoint BitRateListCentre(404, 166); // 368,156, 73 x 20

const QByteArray StartingFile = "; kept by hand\n[File]\nSaveDir=/srv/pictures/\n[Serial]\nPortIdx=0\nBaudRateIdx=1\n"
                                "\n[Flags]\nAutoSave=1\n";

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

private:
    // Starts a window on the settings under `config`; its X window, or empty.
    QString startWindow(QProcess &program, const QString &config);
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

QString TestSharedSettings::startWindow(QProcess &program, const QString &config)
{
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (!m_display.startLumidex(program, QFile::encodeName(config)))
        return {};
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
        20000);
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
    return program.waitForFinished(20000) && program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0;
}

bool TestSharedSettings::waitForLine(const QString &path, const QByteArray &line)
{
    return QTest::qWaitFor([&] { return readFile(path).split('\n').contains(line); }, 20000);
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
    m_display.xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("100"), QStringLiteral("Down"),
                       QStringLiteral("Return")});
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

QTEST_GUILESS_MAIN(TestSharedSettings)
#include "tst_sharedsettings.moc"
