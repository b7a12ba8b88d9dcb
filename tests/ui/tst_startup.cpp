// SPDX-License-Identifier: MIT
// The window's life from a real settings file to its end: the stored values in the controls
// and written back, the port closed before the settings are written, the fatal start-up
// paths that still run start-up to its end, and the real termination request ending the loop.
#include "bounds.h"
#include "controls.h"
#include "files.h"
#include "pseudoterminal.h"
#include "windowseams.h"
#include "windowstate.h"

#include "settings/settings.h"
#include "ui/mainunit.h"
#include "ui/viewerwidget.h"
#include "ui/windowprocess.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// A memory that has no block for FrameStore.
bool refusingAllocator(FrameStore &)
{
    // Returning false reports a failed allocation, so the FrameStore stays unallocated.
    return false;
}

// Messages and terminate requests in the order they came.
struct Recorder
{
    // Message texts and terminate marks share one list, so a single comparison checks their order
    // too. The seams hold a reference to the recorder and the window may report while it is being
    // destroyed, so the recorder must be declared before the window.
    QStringList events;
    // Kept apart from events, so a failed settings write can be counted without disturbing the
    // order of the start-up messages.
    QStringList errorReports;
};

const QString TerminateEvent = QStringLiteral("terminate");

WindowSeams quietOptions(Recorder &recorder, const QString &settingsPath)
{
    WindowSeams options;
    options.settingsPath = QFile::encodeName(settingsPath);
    answerMessages(options.dialogs, [&recorder](const QString &text, const QString &) { recorder.events << text; });
    options.dialogs.showErrorReport = [&recorder](const QString &, const QString &text) {
        recorder.errorReports << text;
    };
    options.environment.requestTerminate = [&recorder] { recorder.events << TerminateEvent; };
    options.dialogs.runSaveDialog = [](QWidget *) { return QString(); };
    return options;
}

// The four keys in the layout of a file the program creates.
QByteArray iniText(const QString &saveDir, const QString &port, const QString &baud, const QString &autoSave)
{
    // The four-string form of arg() fills its placeholders in one pass, so a value that itself
    // contains something like %1 is written as it stands.
    return QStringLiteral("[File]\nSaveDir=%1\n\n[Serial]\nPortIdx=%2\nBaudRateIdx=%3\n\n[Flags]\nAutoSave=%4\n")
        .arg(saveDir, port, baud, autoSave)
        .toUtf8();
}

} // namespace

class TestStartUp : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void noSettingsFile();
    void storedValues_data();
    void storedValues();
    void otherContentKept();
    void shutDown_data();
    void shutDown();
    void changeWrittenDuringTheRun_data();
    void changeWrittenDuringTheRun();
    void fatalStartUp_data();
    void fatalStartUp();
    void terminationRequestEndsTheLoop();
    void drawingOnceDescriptorsRunOut();
};

void TestStartUp::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    // Qt builds its application-specific paths from this name, so it is set before any window or
    // default folder is asked for.
    QCoreApplication::setApplicationName(QStringLiteral("Lumidex"));
}

void TestStartUp::noSettingsFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Neither the file nor its lumidex folder exists yet, so the write at the end has to create
    // both.
    const QString path = dir.filePath(QStringLiteral("lumidex/LUMIDEX.INI"));
    Recorder recorder;
    {
        // The window lives in an inner scope: its destruction writes the settings, which are read
        // right after the closing brace.
        TestWindow window(quietOptions(recorder, path));
        QCOMPARE(control<QLineEdit>(window, "SaveDirName")->text(), defaultSaveDir());
        QCOMPARE(control<QComboBox>(window, "ComSel")->currentText(), QStringLiteral("COM1"));
        QCOMPARE(control<QComboBox>(window, "BpsSel")->currentText(), QStringLiteral("57600"));
        QVERIFY(control<QCheckBox>(window, "AutoSaveChk")->isChecked());
        // height() is the inner height, while the constants are outer heights, so the designed
        // frame is added before comparing.
        QCOMPARE((window.height() + TMainForm::DesignedFrameHeight), TMainForm::AutoSaveOuterHeight);
        // Reading creates nothing.
        QVERIFY(!QFile::exists(path));
    }
    // The defaults shown above in their written form: COM1 is port index 0, 57600 is rate index 1,
    // and a ticked box is 1.
    QCOMPARE(readFile(path), iniText(defaultSaveDir(), "0", "1", "1"));
    QVERIFY(recorder.events.isEmpty());
    QVERIFY(recorder.errorReports.isEmpty());
}

void TestStartUp::storedValues_data()
{
    // The first four columns are the texts put into the file; the remaining ones are what the
    // controls show and what is written back.
    QTest::addColumn<QString>("saveDir");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("baud");
    QTest::addColumn<QString>("autoSave");
    QTest::addColumn<QString>("folderText");
    QTest::addColumn<int>("portIndex"); // -1: no selection
    QTest::addColumn<QString>("portText");
    QTest::addColumn<int>("baudIndex");
    QTest::addColumn<QString>("baudText");
    // An integer is written with no blanks around it.
    QTest::addColumn<QString>("baudWritten");
    QTest::addColumn<bool>("checked");

    const QString folder = QStringLiteral("/srv/pictures/");
    // Varies the port alone. The other keys keep values that read and write back unchanged, so a
    // failing row points to the port.
    const auto port = [&](const char *name, const char *stored, int index, const char *text) {
        QTest::newRow(name) << folder << stored << "3"
                            << "1" << folder << index << text << 3 << "19200"
                            << "3" << true;
    };
    // The prefixes 0x, 0X and $ are each read as hexadecimal, and 3 selects the fourth entry,
    // COM4.
    port("port 0x3", "0x3", 3, "COM4");
    port("port 0X3", "0X3", 3, "COM4");
    port("port $3", "$3", 3, "COM4");
    // The text has to be a number as a whole: 3x is not read as 3 but falls back to the default 0,
    // just as letters do.
    port("port 3x", "3x", 0, "COM1");
    port("port letters", "abc", 0, "COM1");
    // A number that matches no entry leaves the box without a selection, and the end then writes
    // -1 in place of the stored 8.
    port("port beyond the list", "8", -1, "");
    port("port none", "-1", -1, "");
    // Just the low 16 bits of the number count: 65536 leaves 0 and 65538 leaves 2, so these two
    // select COM1 and COM3 instead of lying beyond the list.
    port("port 65536", "65536", 0, "COM1");
    port("port 65538", "65538", 2, "COM3");

    // The blank is ignored on reading and gone after writing: " 2" selects 38400 and returns as 2.
    QTest::newRow("baud with a leading blank") << folder << "1"
                                               << " 2"
                                               << "1" << folder << 1 << "COM2" << 2 << "38400"
                                               << "2" << true;

    // Varies the flag alone, with the port fixed at COM2 and the rate at 19200.
    const auto flag = [&](const char *name, const char *stored, bool checked) {
        QTest::newRow(name) << folder << "1"
                            << "3" << stored << folder << 1 << "COM2" << 3 << "19200"
                            << "3" << checked;
    };
    flag("autosave 0", "0", false);
    // Numbers other than 0 count as true and are written back as 1. Letters are not a number, so
    // the default, which is also true, applies.
    flag("autosave 2", "2", true);
    flag("autosave -1", "-1", true);
    flag("autosave letters", "yes", true);

    QTest::newRow("empty folder") << ""
                                  << "1"
                                  << "3"
                                  << "1"
                                  << "" << 1 << "COM2" << 3 << "19200"
                                  << "3" << true;
    // One separator and 299 letters make 300 characters, clearly past 255. With the trailing
    // separator the expected text has 301.
    const QString longFolder = QLatin1Char('/') + QString(299, QLatin1Char('d'));
    // A path is never cut: its first 255 characters would name another folder. A folder
    // without its trailing separator gets one, so that a picture's name lands inside it.
    QTest::newRow("folder longer than 255 kept whole")
        << longFolder << "1"
        << "3"
        << "1" << longFolder + QLatin1Char('/') << 1 << "COM2" << 3 << "19200"
        << "3" << true;
    QTest::newRow("folder without separator") << "/srv/pictures"
                                              << "1"
                                              << "3"
                                              << "1" << folder << 1 << "COM2" << 3 << "19200"
                                              << "3" << true;
}

void TestStartUp::storedValues()
{
    QFETCH(QString, saveDir);
    QFETCH(QString, port);
    QFETCH(QString, baud);
    QFETCH(QString, autoSave);
    QFETCH(QString, folderText);
    QFETCH(int, portIndex);
    QFETCH(int, baudIndex);
    QFETCH(QString, baudWritten);
    QFETCH(bool, checked);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("LUMIDEX.INI"));
    // The file has to be in place before the window is built, since the constructor reads it.
    QVERIFY(writeFile(path, iniText(saveDir, port, baud, autoSave)));
    Recorder recorder;
    {
        TestWindow window(quietOptions(recorder, path));
        QCOMPARE(control<QLineEdit>(window, "SaveDirName")->text(), folderText);
        auto *ports = control<QComboBox>(window, "ComSel");
        QCOMPARE(ports->currentIndex(), portIndex);
        // QTEST compares with the data column of that name, which is why portText and baudText are
        // not fetched above.
        QTEST(ports->currentText(), "portText");
        auto *rates = control<QComboBox>(window, "BpsSel");
        QCOMPARE(rates->currentIndex(), baudIndex);
        QTEST(rates->currentText(), "baudText");
        QCOMPARE(control<QCheckBox>(window, "AutoSaveChk")->isChecked(), checked);
        // Only unticking is a change: it lays the window out for manual saving.
        QCOMPARE((window.height() + TMainForm::DesignedFrameHeight),
                 checked ? TMainForm::AutoSaveOuterHeight : TMainForm::ManualSaveOuterHeight);
    }
    // Written back in place, in the written forms: -1 for no selection, 1 for true.
    QCOMPARE(readFile(path),
             iniText(folderText, QString::number(portIndex), baudWritten,
                     checked ? QStringLiteral("1") : QStringLiteral("0")));
    QVERIFY(recorder.events.isEmpty());
    QVERIFY(recorder.errorReports.isEmpty());
}

void TestStartUp::otherContentKept()
{
    // Holds what the program does not write by itself: comments, a foreign section, uneven blank
    // lines and another order of sections. Each of these has to survive the rewrite.
    const QByteArray before("; kept by hand\n"
                            "[Ports]\n"
                            "COM1=/some/device\n"
                            "\n"
                            "[Serial]\n"
                            "; the bit rate follows\n"
                            "PortIdx=$1\n"
                            "BaudRateIdx=3\n"
                            "\n"
                            "[Window]\n"
                            "Left=174\n"
                            "\n"
                            "[File]\n"
                            "SaveDir=/srv/pictures/\n"
                            "[Flags]\n"
                            "AutoSave=1\n");
    QByteArray after = before;
    // The one expected difference: the port was read as hexadecimal 1 and is written in decimal.
    // The other values are already in their written form.
    after.replace("PortIdx=$1", "PortIdx=1");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("LUMIDEX.INI"));
    QVERIFY(writeFile(path, before));
    Recorder recorder;
    {
        TestWindow window(quietOptions(recorder, path));
        auto *ports = control<QComboBox>(window, "ComSel");
        // The tool tip may have several lines; section() with 0, 0 takes the first, which names
        // the device assigned under [Ports].
        QCOMPARE(ports->itemData(0, Qt::ToolTipRole).toString().section(QLatin1Char('\n'), 0, 0),
                 QStringLiteral("/some/device"));
        QCOMPARE(portDeviceShown(window, QStringLiteral("COM1")), QStringLiteral("/some/device"));
        QCOMPARE(ports->currentText(), QStringLiteral("COM2"));
    }
    QCOMPARE(readFile(path), after);
    QVERIFY(recorder.errorReports.isEmpty());
}

void TestStartUp::shutDown_data()
{
    QTest::addColumn<bool>("endFirst");
    QTest::addColumn<bool>("writeRefused");
    // The rows cover an end with the port open, the same with a settings write that fails, and an
    // end after the user has already closed the port.
    QTest::newRow("closed while receiving") << false << false;
    QTest::newRow("closed while receiving, write refused") << false << true;
    QTest::newRow("closed after End") << true << false;
}

void TestStartUp::shutDown()
{
    QFETCH(bool, endFirst);
    QFETCH(bool, writeRefused);

    // The test holds no slave: the master hangs up exactly when the window's port is closed.
    PseudoTerminal line(PseudoTerminal::CloseSlave);
    QVERIFY(line.isOpen());
    QVERIFY(line.slaveClosed());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("config"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/LUMIDEX.INI");
    const QByteArray ports = "\n[Ports]\nCOM1=" + line.slavePath().toLocal8Bit() + '\n';
    QVERIFY(writeFile(path, iniText(QStringLiteral("/srv/pictures/"), "$0", "4", "1") + ports));

    Recorder recorder;
    WindowSeams options = quietOptions(recorder, path);
    bool closedAtReport = false;
    options.dialogs.showErrorReport = [&](const QString &, const QString &text) {
        recorder.errorReports << text;
        closedAtReport = line.slaveClosed();
    };
    auto window = std::make_unique<TestWindow>(options);

    window->StartBtnClick();
    QVERIFY2(recorder.events.isEmpty(), qPrintable(recorder.events.join(QLatin1Char('\n'))));
    QVERIFY(portOpen(*window));
    QVERIFY(!line.slaveClosed());
    if (endFirst) {
        window->endBtnClick();
        QVERIFY(line.slaveClosed());
    }
    if (writeRefused) {
        // The settings folder is replaced by a regular file: no user may write below it.
        QVERIFY(QDir(folder).removeRecursively());
        QVERIFY(writeFile(folder, "not a folder"));
    }

    window.reset();
    QVERIFY(line.slaveClosed());
    QVERIFY(recorder.events.isEmpty());
    if (writeRefused) {
        QCOMPARE(recorder.errorReports.size(), 1);
        QVERIFY2(recorder.errorReports.first().contains(QLatin1String("LUMIDEX.INI")),
                 qPrintable(recorder.errorReports.first()));
        // The write came after the port was closed.
        QVERIFY(closedAtReport);
    } else {
        QVERIFY(recorder.errorReports.isEmpty());
        QCOMPARE(readFile(path), iniText(QStringLiteral("/srv/pictures/"), "0", "4", "1") + ports);
    }
}

void TestStartUp::changeWrittenDuringTheRun_data()
{
    QTest::addColumn<bool>("writeRefused");
    QTest::newRow("written") << false;
    QTest::newRow("write refused") << true;
}

void TestStartUp::changeWrittenDuringTheRun()
{
    // The compositor may end the process at any moment without an end of ours: a changed
    // value goes to the file soon after the change, and only that value.
    QFETCH(bool, writeRefused);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("config"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/LUMIDEX.INI");
    // $0 serves as a marker: writing all the values would turn it into 0, as happens at the
    // window's end, so it shows whether just the changed key was written.
    const QByteArray before = iniText(QStringLiteral("/srv/pictures/"), "$0", "4", "1");
    QVERIFY(writeFile(path, before));

    Recorder recorder;
    TestWindow window(quietOptions(recorder, path));
    if (writeRefused) {
        QVERIFY(QDir(folder).removeRecursively());
        QVERIFY(writeFile(folder, "not a folder"));
    }
    // Moves the rate from index 4 to 2 through the control itself, so the change takes the
    // window's ordinary path to the file.
    control<QComboBox>(window, "BpsSel")->setCurrentIndex(2);
    if (writeRefused) {
        // Reported as at the end, once for the change.
        QTRY_COMPARE_WITH_TIMEOUT(recorder.errorReports.size(), 1, ConditionBoundMs);
        QVERIFY2(recorder.errorReports.first().contains(QLatin1String("LUMIDEX.INI")),
                 qPrintable(recorder.errorReports.first()));
        // The window is still alive here. Anything reported during its destruction comes after the
        // count was checked, and the recorder, declared earlier, is still there to take it.
        return;
    }
    // "$0" is left as it is: only the bit rate changed.
    QTRY_COMPARE_WITH_TIMEOUT(readFile(path), iniText(QStringLiteral("/srv/pictures/"), "$0", "2", "1"),
                              ConditionBoundMs);
    QVERIFY(recorder.errorReports.isEmpty());
}

void TestStartUp::fatalStartUp_data()
{
    QTest::addColumn<int>("paletteSize");
    QTest::addColumn<bool>("allocationFails");
    QTest::addColumn<QStringList>("events");
    // The control row: with enough colours and memory, start-up leaves no event.
    QTest::newRow("normal start") << 0 << false << QStringList();
    QTest::newRow("no FrameStore") << 0 << true << QStringList{QStringLiteral("memalloc failed"), TerminateEvent};
    // Both faults together give two messages, each followed by its own terminate request, because
    // start-up carries on after the first request.
    QTest::newRow("16 colours and no FrameStore")
        << 16 << true
        << QStringList{QStringLiteral("色数が足りない為、強制終了します。"), TerminateEvent,
                       QStringLiteral("memalloc failed"), TerminateEvent};
}

void TestStartUp::fatalStartUp()
{
    QFETCH(int, paletteSize);
    QFETCH(bool, allocationFails);
    QFETCH(QStringList, events);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("LUMIDEX.INI"));
    QVERIFY(writeFile(path, iniText(QStringLiteral("/srv/pictures/"), "$2", "0x4", "0")));
    Recorder recorder;
    WindowSeams options = quietOptions(recorder, path);
    options.environment.paletteSize = [paletteSize](const QWidget &) { return paletteSize; };
    if (allocationFails)
        options.environment.allocateFrameStore = refusingAllocator;
    {
        TestWindow window(options);
        QCOMPARE(recorder.events, events);
        QCOMPARE(recorder.events.contains(TerminateEvent), !events.isEmpty());
        QCOMPARE(window.frameStoreAllocated(), !allocationFails);
        // Every step ran: the prepared viewer.
        QCOMPARE(viewerPicture(window).size(), QSize(320, 240));
        QVERIFY(!portOpen(window));
    }
    // The end is orderly: the values read are written back.
    QCOMPARE(readFile(path), iniText(QStringLiteral("/srv/pictures/"), "2", "4", "0"));
    QCOMPARE(recorder.events, events);
    QVERIFY(recorder.errorReports.isEmpty());
}

// The window's own request, made during construction, is waiting when the loop starts.
void TestStartUp::terminationRequestEndsTheLoop()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("LUMIDEX.INI"));
    Recorder recorder;
    WindowSeams options = quietOptions(recorder, path);
    // The real request, seen on its way.
    bool terminateRequested = false;
    options.environment.requestTerminate = [&terminateRequested] {
        terminateRequested = true;
        WindowMachine::requestTerminate();
    };
    options.environment.allocateFrameStore = refusingAllocator;
    {
        TestWindow window(options);
        QVERIFY(terminateRequested);
        window.show();

        bool stuck = false;
        QTimer watchdog;
        watchdog.setSingleShot(true);
        connect(&watchdog, &QTimer::timeout, this, [&stuck] {
            stuck = true;
            QCoreApplication::exit(1);
        });
        watchdog.start(5000);
        const int code = QCoreApplication::exec();
        QVERIFY2(!stuck, "the event loop did not end");
        QCOMPARE(code, 0);
    }
    QCOMPARE(recorder.events, QStringList{QStringLiteral("memalloc failed")});
    QCOMPARE(readFile(path), iniText(defaultSaveDir(), "0", "1", "1"));
}

// Qt draws a large image on its thread pool, and a pool thread made once no descriptor is left
// ends the process (its event dispatcher needs one): the window's settings make that thread at
// start. Run again in a process of its own, which such an end would take down.
void TestStartUp::drawingOnceDescriptorsRunOut()
{
#ifdef __SANITIZE_ADDRESS__
    // The sanitizers check memory through pipes of their own.
    QSKIP("no descriptor left leaves nothing for the sanitizers");
#endif
    constexpr char ChildVariable[] = "LUMIDEX_TEST_DRAWING_CHILD";
    if (!qEnvironmentVariableIsSet(ChildVariable)) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QLatin1String(ChildVariable), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("drawingOnceDescriptorsRunOut")});
        QVERIFY(child.waitForFinished(ConditionBoundMs));
        const QByteArray said = child.readAllStandardOutput() + child.readAllStandardError();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, said.constData());
        return;
    }
    settleWindowApplication();
    // Every descriptor in use: the next one the process asks for is refused.
    const int next = ::dup(STDERR_FILENO);
    QVERIFY(next >= 0);
    ::close(next);
    rlimit limit{};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    limit.rlim_cur = rlim_t(next);
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    QCOMPARE(::dup(STDERR_FILENO), -1);

    QImage picture(320, 240, QImage::Format_RGB888);
    picture.fill(Qt::red);
    QImage shown(1280, 960, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&shown);
    painter.drawImage(shown.rect(), picture);
    painter.end();
    QCOMPARE(shown.pixelColor(640, 480), QColor(Qt::red));
}

// As the controls are widgets, the main() supplied here creates a QApplication. The moc output
// follows because the test class is declared in this source file.
QTEST_MAIN(TestStartUp)
#include "tst_startup.moc"
