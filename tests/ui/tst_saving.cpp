// SPDX-License-Identifier: MIT
// Where the window's pictures go and what it says about them, receiving over a
// pseudo-terminal into real folders: the saved name and a failure in the status panel, by
// rank; the pictures folder of a fresh account; a folder
// named by bytes that are not UTF-8; a folder past the path limit; where the save-folder
// dialog starts.
#include "bounds.h"
#include "controls.h"
#include "expectedbitmap.h"
#include "files.h"
#include "receptionfixture.h"
#include "windowrig.h"
#include "windowstate.h"

#include "ui/mainunit.h"
#include "ui/statuspanel.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The panel text that the tests take as idle again after a save that worked.
const QString WaitingText = QStringLiteral("受信待ち");
// Fixed so that the saved name can be foretold. The tests expect 6CPD0509.BMP for it, which fits 6
// for 1996, C for month 12, P for day 25 and D for hour 13 (counting on from A as 10), then 05 and
// 09 for minute and second.
const QDateTime PictureTime(QDate(1996, 12, 25), QTime(13, 5, 9));

QByteArray expectedFile(int picture)
{
    return ExpectedBitmap::fileFor(Stream::lines(picture, 240));
}

// Sends one whole picture and waits until its save has ended.
void receivePicture(WindowRig &rig, int picture)
{
    auto *panel = control<QLabel>(*rig.window, "statusPanel");
    // Read before sending, so the wait below sees exactly this picture's completion, even when the
    // rig has received others.
    const qint64 before = rig.window->picturesCompleted();
    QVERIFY(rig.device.send(Stream::picture(picture)));
    QVERIFY(rig.device.receive("OK\r"));
    QTRY_COMPARE_WITH_TIMEOUT(rig.window->picturesCompleted(), before + 1, ConditionBoundMs);
    // A failed save ends the wait as well, so tests that expect a failure can use this helper.
    // Whether the save worked is left to the caller to check. A failed check here returns from the
    // helper only, not from the calling test.
    QTRY_VERIFY_WITH_TIMEOUT(panel->text() == WaitingText || panel->text().startsWith(QLatin1String("save error")),
                             ConditionBoundMs);
}

void start(WindowRig &rig)
{
    QTest::mouseClick(control<QPushButton>(*rig.window, "StartBtn"), Qt::LeftButton);
    QVERIFY(portOpen(*rig.window));
}

// Restores a variable of the environment when the test ends.
class ScopedVariable
{
public:
    // Members are initialised before the body runs, so the old value is read before it is
    // overwritten. Only the pointer to the name is kept, so the name must outlive the object, as a
    // string literal does.
    ScopedVariable(const char *name, const QByteArray &value)
        : m_name(name)
        , m_old(qgetenv(name))
        , m_had(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, value);
    }
    ~ScopedVariable()
    {
        // An unset variable and an empty one both read back as an empty array; m_had tells them
        // apart, so a variable that was unset is removed again.
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    QByteArray m_old;
    bool m_had;
};

} // namespace

class TestSaving : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void savedNameUntilNextHeader();
    void failureKeptUntilASaveSucceeds();
    void deviceMessageBesideFailure();
    void freshAccountGetsPicturesFolder_data();
    void freshAccountGetsPicturesFolder();
    void closingEndsReceptionFirst();
    void folderNotUtf8();
    void folderPastPathLimit();
    void folderDialogStartsWhereTheProgramStarted_data();
    void folderDialogStartsWhereTheProgramStarted();
};

void TestSaving::initTestCase()
{
    // Qt's standard writable locations now point to test directories, which keeps the user's own
    // settings out of the tests.
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setApplicationName(QStringLiteral("Lumidex"));
}

void TestSaving::savedNameUntilNextHeader()
{
    WindowRig rig;
    rig.pictureClock = [] { return PictureTime; };
    openWindow(rig, rig.folder.path());
    TestWindow &window = *rig.window;
    auto *message = control<QLabel>(window, "messageLabel");
    start(rig);
    receivePicture(rig, 1);
    const QString path = rig.folder.filePath(QStringLiteral("6CPD0509.BMP"));
    QVERIFY(readFile(path) == expectedFile(1));
    QVERIFY(message->isVisible());
    QCOMPARE(message->text(), QStringLiteral("saved 6CPD0509.BMP"));
    QCOMPARE(message->toolTip(), path);
    // What the events so far changed is laid out before the picture is taken.
    QCoreApplication::processEvents();
    QVERIFY(window.grab().save(QStringLiteral(LUMIDEX_BIN_DIR "/window-saved.png")));

    // The next header takes the line.
    QVERIFY(rig.device.send(Stream::greeting()));
    QVERIFY(rig.device.receive("OK\r"));
    QVERIFY(rig.device.send(Stream::header(Stream::totalFor(240)) + Stream::lines(2, 10)));
    QTRY_COMPARE_WITH_TIMEOUT(linesReceived(window), 10, ConditionBoundMs);
    // The saved name stays until the next save's result.
    QVERIFY(message->isVisible());

    // A save by hand shows its name too.
    QVERIFY(rig.device.send(Stream::lines(2, 240).mid(10 * 640)));
    QTRY_COMPARE_WITH_TIMEOUT(control<QLabel>(window, "statusPanel")->text(), WaitingText, ConditionBoundMs);
    rig.manualSavePath = rig.folder.filePath(QStringLiteral("BYHAND.BMP"));
    window.GSaveBtnClick();
    QVERIFY(readFile(rig.manualSavePath) == expectedFile(2));
    QCOMPARE(message->toolTip(), rig.manualSavePath);
    QCOMPARE(message->text(), QStringLiteral("saved BYHAND.BMP"));
}

void TestSaving::failureKeptUntilASaveSucceeds()
{
    WindowRig rig;
    rig.pictureClock = [] { return PictureTime; };
    // A folder of the user's own that is not there (a drive not plugged in) is not made.
    const QString missing = rig.folder.filePath(QStringLiteral("stick"));
    openWindow(rig, missing);
    TestWindow &window = *rig.window;
    auto *panel = control<QLabel>(window, "statusPanel");
    auto *message = control<QLabel>(window, "messageLabel");
    start(rig);
    receivePicture(rig, 1);
    QCOMPARE(panel->text(), QStringLiteral("save error!!-1"));
    QVERIFY(!QFileInfo::exists(missing));
    const QString why = QStringLiteral("No such file or directory: %1/").arg(missing);
    QCOMPARE(message->toolTip(), why + QStringLiteral(" — Ctrl+S: save by hand"));
    QVERIFY(message->isVisible());
    // What the events so far changed is laid out before the picture is taken.
    QCoreApplication::processEvents();
    QVERIFY(window.grab().save(QStringLiteral(LUMIDEX_BIN_DIR "/window-save-failure.png")));

    // The next picture begins: the failure stays, and says which failure it is; the picture
    // it concerns can no longer be saved by hand.
    QVERIFY(rig.device.send(Stream::greeting()));
    QVERIFY(rig.device.receive("OK\r"));
    QVERIFY(rig.device.send(Stream::header(Stream::totalFor(240)) + Stream::lines(2, 10)));
    QTRY_COMPARE_WITH_TIMEOUT(linesReceived(window), 10, ConditionBoundMs);
    QCOMPARE(message->toolTip(), QStringLiteral("save error!!-1 — ") + why);
    QVERIFY(message->isVisible());

    // The stick is back: the next save succeeds and the failure goes.
    QVERIFY(QDir().mkpath(missing));
    QVERIFY(rig.device.send(Stream::lines(2, 240).mid(10 * 640)));
    QTRY_COMPARE_WITH_TIMEOUT(panel->text(), WaitingText, ConditionBoundMs);
    QCOMPARE(message->text(), QStringLiteral("saved 6CPD0509.BMP"));
    QVERIFY(readFile(missing + QStringLiteral("/6CPD0509.BMP")) == expectedFile(2));
}

void TestSaving::deviceMessageBesideFailure()
{
    WindowRig rig;
    rig.pictureClock = [] { return PictureTime; };
    const QString missing = rig.folder.filePath(QStringLiteral("stick"));
    openWindow(rig, missing);
    TestWindow &window = *rig.window;
    auto *message = control<QLabel>(window, "messageLabel");
    auto *note = control<QLabel>(window, "noteLabel");
    start(rig);
    receivePicture(rig, 1);
    window.showDeviceMessage(QStringLiteral("using /dev/ttyUSB0"));
    // The note gives way to the failure; it is whole for a screen reader all the same.
    QVERIFY(message->isVisible());
    QVERIFY(message->toolTip().startsWith(QLatin1String("No such file or directory")));
    QCOMPARE(note->accessibleDescription(), QStringLiteral("using /dev/ttyUSB0"));
    QVERIFY(!note->isVisible() || message->geometry().right() < note->geometry().left());

    QVERIFY(QDir().mkpath(missing));
    receivePicture(rig, 2);
    QCOMPARE(message->text(), QStringLiteral("saved 6CPD0509.BMP"));
    QCOMPARE(note->text(), QStringLiteral("using /dev/ttyUSB0"));
}

void TestSaving::freshAccountGetsPicturesFolder_data()
{
    QTest::addColumn<QString>("saveDir");
    QTest::addColumn<bool>("made"); // the pictures folder
    QTest::newRow("the default") << QString() << true;
    QTest::newRow("~/Pictures/ from the file") << QStringLiteral("~/Pictures/") << true;
    // A stick that is not plugged in: the save fails, and no other folder is made instead.
    QTest::newRow("a chosen folder that is missing") << QStringLiteral("HOME/stick/") << false;
}

void TestSaving::freshAccountGetsPicturesFolder()
{
    QFETCH(QString, saveDir);
    QFETCH(bool, made);
    WindowRig rig;
    rig.pictureClock = [] { return PictureTime; };
    const QString home = rig.folder.filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(home));
    saveDir.replace(QStringLiteral("HOME"), home);
    const ScopedVariable homeVariable("HOME", QFile::encodeName(home));
    const mode_t oldMask = ::umask(027);
    const auto restoreMask = qScopeGuard([oldMask] { ::umask(oldMask); });

    WindowSeams options = rigOptions(rig);
    SettingsValues settings;
    if (!saveDir.isEmpty())
        settings.SaveDir = saveDir;
    options.settings = settings;
    openWindow(rig, options);
    QCOMPARE(control<QLineEdit>(*rig.window, "SaveDirName")->text(),
             saveDir.isEmpty() ? home + QStringLiteral("/Pictures/") : saveDir);
    start(rig);
    receivePicture(rig, 1);

    if (!made) {
        QCOMPARE(control<QLabel>(*rig.window, "statusPanel")->text(), QStringLiteral("save error!!-1"));
        QCOMPARE(entriesIn(home), QStringList{});
        return;
    }
    const QString pictures = home + QStringLiteral("/Pictures");
    QVERIFY(readFile(pictures + QStringLiteral("/6CPD0509.BMP")) == expectedFile(1));
    struct stat info = {};
    QCOMPARE(::stat(QFile::encodeName(pictures).constData(), &info), 0);
    QCOMPARE(info.st_mode & 07777, mode_t(0750));
    // Nothing else was made, and the folder text stays as it was.
    QCOMPARE(entriesIn(home), QStringList{QStringLiteral("Pictures")});
    QCOMPARE(control<QLineEdit>(*rig.window, "SaveDirName")->text(), settings.SaveDir);
}

void TestSaving::closingEndsReceptionFirst()
{
    // Closed in the last moments of a picture: reception ends as End ends it, so the picture
    // is not completed on the way out, its save started only to be given up.
    WindowRig rig;
    openWindow(rig, rig.folder.path());
    start(rig);
    QVERIFY(rig.device.send(Stream::greeting()));
    QVERIFY(rig.device.receive("OK\r"));
    QVERIFY(rig.device.send(Stream::header(Stream::totalFor(240)) + Stream::lines(1, 239)));
    // Every line sent so far has been taken, as the progress shows.
    QTRY_VERIFY_WITH_TIMEOUT(control<QLabel>(*rig.window, "progressLabel")->text().contains(QLatin1String("239/240")),
                             ConditionBoundMs);
    const auto unread = [&rig] {
        int bytes = -1;
        return ::ioctl(rig.device.slave(), FIONREAD, &bytes) == 0 ? bytes : -1;
    };

    rig.window->close();
    QVERIFY(!receptionOn(*rig.window));
    // The last line finds nobody reading it. The port's closing gave the line back its old
    // settings, whose line editing would count only the bytes up to a line end.
    termios raw = {};
    QCOMPARE(::tcgetattr(rig.device.slave(), &raw), 0);
    ::cfmakeraw(&raw);
    QCOMPARE(::tcsetattr(rig.device.slave(), TCSANOW, &raw), 0);
    QVERIFY(rig.device.send(Stream::line(1, 239)));
    QTRY_COMPARE_WITH_TIMEOUT(unread(), 640, ConditionBoundMs);
    rig.window.reset();
    QCOMPARE(QDir(rig.folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TestSaving::folderNotUtf8()
{
    WindowRig rig;
    rig.pictureClock = [] { return PictureTime; };
    // "pics\xe9" in Latin-1: no UTF-8 text names this folder.
    const QByteArray folder = QFile::encodeName(rig.folder.path()) + "/pics\xe9";
    QCOMPARE(::mkdir(folder.constData(), 0700), 0);
    // Declared after the rig, so it runs before the rig's own folder goes. The files are unlinked
    // first because rmdir takes only an empty folder.
    const auto removeTree = qScopeGuard([&] {
        for (const QByteArray &name : namesIn(folder))
            ::unlink((folder + '/' + name).constData());
        ::rmdir(folder.constData());
    });
    const QString ini = rig.folder.filePath(QStringLiteral("LUMIDEX.INI"));
    const QByteArray content = "[File]\nSaveDir=" + folder + "/\n";
    QVERIFY(writeFile(ini, content));

    WindowSeams options = rigOptions(rig);
    options.settingsPath = QFile::encodeName(ini);
    openWindow(rig, options);
    start(rig);
    receivePicture(rig, 1);
    QCOMPARE(control<QLabel>(*rig.window, "statusPanel")->text(), WaitingText);
    QCOMPARE(namesIn(folder), QList<QByteArray>{"6CPD0509.BMP"});
    QFile saved;
    // Opened by fopen because QFile takes its name as a QString. AutoCloseHandle makes QFile close
    // the handle.
    QVERIFY(saved.open(::fopen((folder + "/6CPD0509.BMP").constData(), "r"), QIODevice::ReadOnly,
                       QFileDevice::AutoCloseHandle));
    QVERIFY(saved.readAll() == expectedFile(1));
    QCOMPARE(control<QLabel>(*rig.window, "messageLabel")->text(), QStringLiteral("saved 6CPD0509.BMP"));

    // The folder's bytes are written back as they were.
    rig.window.reset();
    // Further settings may follow, but the section, the key and the raw folder bytes must come
    // first and unchanged.
    QVERIFY2(readFile(ini).startsWith(content), readFile(ini).constData());
}

void TestSaving::folderPastPathLimit()
{
    WindowRig rig;
    // Real nested folders, each made from the one before, past 4096 bytes in all.
    QByteArray path = QFile::encodeName(rig.folder.path());
    int parent = ::open(path.constData(), O_RDONLY | O_DIRECTORY);
    QVERIFY(parent >= 0);
    const QByteArray name(200, 'd');
    // Each pass adds 201 bytes, a slash and 200 letters: from a 20-byte start, 20 passes give
    // 4,040 and the 21st gives 4,241, which ends the loop. Working relative to the parent's
    // descriptor is needed because a call given the whole path would fail once it is too long.
    while (path.size() <= 4096) {
        QCOMPARE(::mkdirat(parent, name.constData(), 0700), 0);
        const int child = ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY);
        ::close(parent);
        // The old parent is closed first, so only one descriptor is held however deep the nesting
        // goes.
        parent = child;
        QVERIFY(parent >= 0);
        path += '/' + name;
    }
    ::close(parent);
    const auto removeTree = qScopeGuard([&] {
        // Only the short path of the topmost folder is passed; rm walks down from there by itself.
        QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), rig.folder.filePath(QLatin1String(name))});
    });

    openWindow(rig, QFile::decodeName(path));
    QTest::mouseClick(control<QPushButton>(*rig.window, "StartBtn"), Qt::LeftButton);
    // Refused before anything is received, with the folder and the reason.
    QVERIFY(!portOpen(*rig.window));
    QCOMPARE(rig.messages.size(), 1);
    const QString box = rig.messages.first();
    QVERIFY2(box.contains(rig.folder.path()) && box.contains(QLatin1String("4096")), qPrintable(box.left(400)));
    // The whole path must be in the message, uncut, although it is longer than 4096 bytes.
    QVERIFY(box.endsWith(QFile::decodeName(path) + QLatin1Char('/')));
    QVERIFY(control<QPushButton>(*rig.window, "StartBtn")->isEnabled());
}

void TestSaving::folderDialogStartsWhereTheProgramStarted_data()
{
    QTest::addColumn<bool>("removed");
    QTest::newRow("start-up folder still there") << false;
    QTest::newRow("start-up folder removed") << true;
}

void TestSaving::folderDialogStartsWhereTheProgramStarted()
{
    QFETCH(bool, removed);
    WindowRig rig;
    const QString startUp = rig.folder.filePath(QStringLiteral("started-here"));
    QVERIFY(QDir().mkpath(startUp));
    const QString previous = QDir::currentPath();
    const auto back = qScopeGuard([&] { QDir::setCurrent(previous); });
    QVERIFY(QDir::setCurrent(startUp));
    // The handed-in folder cannot be entered: the list shows where it starts.
    openWindow(rig, rig.folder.filePath(QStringLiteral("gone")));
    // Later the process works elsewhere.
    QVERIFY(QDir::setCurrent(previous));
    if (removed)
        QVERIFY(QDir().rmdir(startUp));

    QString shown;
    // Queued before the click, because the modal dialog runs its own event loop and the click does
    // not return until the dialog closes. The timer fires inside that loop, notes the folder shown
    // and presses OK.
    QTimer::singleShot(0, rig.window.get(), [&] {
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeModalWidget(), ConditionBoundMs);
        QWidget *dialog = QApplication::activeModalWidget();
        shown = control<QLabel>(*dialog, "Label1")->toolTip();
        QTest::mouseClick(control<QPushButton>(*dialog, "OKBtn"), Qt::LeftButton);
    });
    QTest::mouseClick(control<QPushButton>(*rig.window, "SetDlgBtn"), Qt::LeftButton);
    // With the start-up folder gone, the dialog falls back to the home folder.
    const QString expected = removed ? QDir::homePath() : startUp;
    QCOMPARE(shown, expected);
    // OK takes over the folder shown, with a slash added, in place of the one that could not be
    // entered.
    QCOMPARE(control<QLineEdit>(*rig.window, "SaveDirName")->text(), expected + QLatin1Char('/'));
}

QTEST_MAIN(TestSaving)
#include "tst_saving.moc"
