// SPDX-License-Identifier: MIT
// What the desktop gets from finished pictures, with the window on a display and a session bus
// of the test's own: the picture view's menu (right-click anywhere on the picture, the Menu key
// and Shift+F10), dragging the picture out into another window, and the notifications sent
// while the window is not in front.
#include "bounds.h"
#include "cannotrun.h"
#include "controls.h"
#include "desktopsession.h"
#include "files.h"
#include "receptionfixture.h"
#include "trywait.h"
#include "windowrig.h"
#include "windowstate.h"

#include "ui/desktopnotifier.h"
#include "ui/mainunit.h"
#include "ui/viewerwidget.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QDrag>
#include <QDropEvent>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Set once in main() before any test runs. init() reports a test as not runnable when it is false,
// and cleanup() then sends no keys, as there is no display to take them.
bool sessionRunning = false;

// Where the picture lies in the window: both corners are under the lowered frame `Bevel1` too.
constexpr QPoint PictureNearCorner(30, 30);
constexpr QPoint PictureFarCorner(338, 258);
// Halfway between the two corners: (30 + 338) / 2 = 184 and (30 + 258) / 2 = 144.
constexpr QPoint PictureMiddle(184, 144);

// Another window of the desktop, which takes drops and records what they carry.
class DropTarget : public QWidget
{
public:
    DropTarget()
    {
        // Without this Qt delivers no drag events to the widget, and a drop on it would be
        // refused.
        setAcceptDrops(true);
        setWindowTitle(QStringLiteral("drop target"));
        // The drag test lets go at (120, 120) inside this window, so its size has to stay above
        // that.
        setGeometry(600, 100, 300, 300);
    }
    QStringList formats;
    QList<QUrl> urls;
    QImage image;
    int drops = 0;

protected:
    // Accepting the enter event is what makes Qt go on to send the move and drop events; a refusal
    // here would end the drop before dropEvent().
    void dragEnterEvent(QDragEnterEvent *event) override { event->acceptProposedAction(); }
    void dragMoveEvent(QDragMoveEvent *event) override { event->acceptProposedAction(); }
    // Copies what the drag carried, because the event's data is not valid after the handler
    // returns. The PNG bytes are decoded here, and a drag without "image/png" leaves `image` null.
    void dropEvent(QDropEvent *event) override
    {
        formats = event->mimeData()->formats();
        urls = event->mimeData()->urls();
        image = QImage::fromData(event->mimeData()->data(QStringLiteral("image/png")), "PNG");
        ++drops;
        event->acceptProposedAction();
    }
};

QString windowId(const QWidget &window)
{
    // xdotool takes the X11 window number in decimal. Given with --window, it makes the pointer
    // coordinates relative to that window, so tests need not know where the window lies on the
    // screen.
    return QString::number(window.winId());
}

// The window in front, as after the user clicked it.
void activate(QWidget &window)
{
    // This is a request to the window system, which grants it later, so the wait below is needed
    // before a test may rely on which window is in front.
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window, ConditionBoundMs));
}

// Plays the device's side of one transfer: greeting, the window's "OK", then the header and 240
// lines in one go. It returns after the save has ended as well, so callers can look at the folder
// at once. Needs an open port, see start(). A failed check in here leaves this helper; by default
// the calling test runs on, though it counts as failed.
void receivePicture(WindowRig &rig, int picture)
{
    // Counted from the present value, as a test may receive several pictures through the same
    // window.
    const qint64 before = rig.window->picturesCompleted();
    QVERIFY(rig.device.send(Stream::greeting()));
    QVERIFY(rig.device.receive("OK\r"));
    QVERIFY(rig.device.send(Stream::header(Stream::totalFor(240)) + Stream::lines(picture, 240)));
    TRY_COMPARE(rig.window->picturesCompleted(), before + 1);
    // The save ends on a thread of its own; its end takes "受信完了" out of the status panel.
    const auto *panel = rig.window->findChild<QLabel *>(QStringLiteral("statusPanel"));
    TRY_VERIFY(panel && panel->text() != QStringLiteral("受信完了"));
}

void start(WindowRig &rig)
{
    // Opens the port through the button, as a user would. If it does not open, the messages the
    // window showed are printed as the reason.
    QTest::mouseClick(control<QPushButton>(*rig.window, "StartBtn"), Qt::LeftButton);
    QVERIFY2(portOpen(*rig.window), qPrintable(rig.messages.join(QLatin1Char('\n'))));
}

QStringList savedFiles(const QString &folder)
{
    // Time alone sorts newest first; Reversed turns that round, so first() is the oldest file and
    // last() the newest. Files with the same modification time have no dependable order between
    // them.
    QStringList files = QDir(folder).entryList({QStringLiteral("*.BMP")}, QDir::Files, QDir::Time | QDir::Reversed);
    for (QString &file : files)
        file = QDir(folder).filePath(file);
    return files;
}

// A menu once it shows (other than `opener`, the one it opens from); null if none does.
QMenu *shownMenu(const QMenu *opener = nullptr)
{
    QMenu *menu = nullptr;
    // A submenu opens some time after its key, and until then the active popup is still the menu
    // it belongs to. Passing that menu as `opener` keeps the wait going until the submenu is on
    // top.
    const bool shown = QTest::qWaitFor(
        [&menu, opener] {
            // The cast gives null for a popup that is not a menu, such as a combo box's list, and
            // the wait goes on.
            menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            return menu && menu != opener && menu->isVisible();
        },
        ConditionBoundMs);
    // After a timeout `menu` may still point to the opener or to a hidden menu, so the result of
    // the wait decides, not the pointer.
    return shown ? menu : nullptr;
}

// As xdg-open is asked to open a file or folder.
QString asOpened(const QString &path)
{
    return QUrl::fromLocalFile(path).toString();
}

void closeMenus(const VirtualDisplay &display)
{
    // Escape closes one menu at a time.
    while (QWidget *open = QApplication::activePopupWidget()) {
        // The key goes through the display, and the popup closes when the event arrives. Waiting
        // for the active popup to change keeps a second Escape from being sent for the same menu.
        // `open` is compared but not used after that, since the menu may be gone.
        display.xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        TRY_VERIFY(QApplication::activePopupWidget() != open);
    }
}

QMenu *rightClick(const VirtualDisplay &display, const QWidget &window, QPoint at)
{
    // Moves and clicks button 3, the right one, in a single xdotool run, so the whole path from
    // the X server to the menu is exercised rather than a made-up Qt event.
    display.xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), windowId(window), QString::number(at.x()),
                     QString::number(at.y()), QStringLiteral("click"), QStringLiteral("3")});
    return shownMenu();
}

// Puts the state into the text, so that one list comparison checks wording, order and whether an
// entry can be chosen. The & of the access keys stays in, and a separator would show up as an
// empty text.
QStringList entries(const QMenu &menu)
{
    QStringList texts;
    const QList<QAction *> actions = menu.actions();
    for (const QAction *action : actions)
        texts << action->text() + (action->isEnabled() ? QString() : QStringLiteral(" (disabled)"));
    return texts;
}

bool sameImage(const QImage &a, const QImage &b)
{
    // QImage's comparison also compares the formats, and a picture read back from PNG or BMP may
    // come in another format than the one on screen. With both in RGB32 the size and the colours
    // decide.
    return a.convertToFormat(QImage::Format_RGB32) == b.convertToFormat(QImage::Format_RGB32);
}

} // namespace

// Qt Test calls init() before and cleanup() after each test, and for the tests with a _data slot
// once for each row. Each test builds its own window, while the desktop session is shared by all
// of them.
class TestPictureActions : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void menuBeforeAnyPicture();
    void menuEntries_data();
    void menuEntries();
    void recentPictures();
    void folderNotUtf8NamedExactly();
    void fileSavedTwiceIsListedOnce();
    void keyboardOpensMenu();
    void dragCarriesPicture_data();
    void dragCarriesPicture();
    void notifiesWhenNotInFront();
    void notifiesFailedSaveAndLostDevice();
    void notifyOffInSettings();
    void withoutServiceSaysSoOnce();

private:
    [[nodiscard]] const VirtualDisplay &display() const { return m_session->display(); }
    void openOnDesktop(WindowRig &rig, const QString &saveFolder);

public:
    // Not owned: it points to the session in main(), which sets it before the tests run and
    // outlives this object. display() follows it without a check.
    DesktopSession *m_session = nullptr;
};

void TestPictureActions::init()
{
    if (!sessionRunning)
        CANNOT_RUN("no virtual display or session bus (Xvfb, xdotool, dbus-daemon, python3-dbus)");
    // The session is shared, and the tests compare the whole list of opened addresses or places in
    // it, so what an earlier test or row opened must be gone.
    m_session->forgetOpened();
}

// A test that stops at a failed check may leave a menu open, which the next test's shownMenu()
// could take for its own.
void TestPictureActions::cleanup()
{
    if (sessionRunning)
        closeMenus(display());
}

void TestPictureActions::openOnDesktop(WindowRig &rig, const QString &saveFolder)
{
    openWindow(rig, saveFolder);
    // Whether notifications are sent depends on the window being in front, so a test starts from
    // that known state.
    activate(*rig.window);
}

void TestPictureActions::menuBeforeAnyPicture()
{
    WindowRig rig;
    openOnDesktop(rig, rig.folder.path());
    // The last right-click comes at once on the same spot: a double click.
    for (const QPoint at : {PictureNearCorner, PictureFarCorner, PictureFarCorner}) {
        QMenu *menu = rightClick(display(), *rig.window, at);
        QVERIFY(menu);
        QCOMPARE(
            entries(*menu),
            QStringList({QStringLiteral("Open containing &folder (disabled)"),
                         QStringLiteral("&Open picture (disabled)"), QStringLiteral("Copy file &path (disabled)"),
                         QStringLiteral("&Copy picture (disabled)"), QStringLiteral("&Recent pictures (disabled)")}));
        // Needed before the next round: with the old menu still up, shownMenu() would return that
        // one at once and the new click would go unchecked.
        closeMenus(display());
    }
}

void TestPictureActions::menuEntries_data()
{
    // Decides which way "Open containing folder" goes: through the file manager's ShowItems on the
    // bus, which can point at the file, or by handing the plain folder to the desktop's opener.
    QTest::addColumn<bool>("fileManager");
    QTest::newRow("without a file manager") << false;
    QTest::newRow("with a file manager") << true;
}

void TestPictureActions::menuEntries()
{
    QFETCH(bool, fileManager);
    DesktopServices services;
    QVERIFY(services.start(false, fileManager));
    WindowRig rig;
    openOnDesktop(rig, rig.folder.path());
    start(rig);
    receivePicture(rig, 1);
    const QStringList files = savedFiles(rig.folder.path());
    QCOMPARE(files.size(), 1);
    const QString file = files.first();

    QMenu *menu = rightClick(display(), *rig.window, PictureNearCorner);
    QVERIFY(menu);
    QCOMPARE(entries(*menu),
             QStringList({QStringLiteral("Open containing &folder"), QStringLiteral("&Open picture"),
                          QStringLiteral("Copy file &path"), QStringLiteral("&Copy picture"),
                          QStringLiteral("&Recent pictures")}));
    // The access key marked in "Open containing &folder". No other entry uses the letter, so one
    // press chooses it and closes the menu.
    display().xdotool({QStringLiteral("key"), QStringLiteral("f")});
    if (fileManager) {
        TRY_COMPARE(services.calls(QStringLiteral("ShowItems")).size(), 1);
        QCOMPARE(services.calls(QStringLiteral("ShowItems")).first().value(QStringLiteral("uris")).toArray(),
                 QJsonArray({QUrl::fromLocalFile(file).toString()}));
    } else {
        TRY_COMPARE(m_session->opened(), QStringList({asOpened(rig.folder.path())}));
    }

    QVERIFY(rightClick(display(), *rig.window, PictureFarCorner));
    display().xdotool({QStringLiteral("key"), QStringLiteral("o")});
    // With a file manager the folder went over the bus, so the picture is the first thing opened,
    // at 0. Without one the folder is at 0 and the picture at 1. value() gives an empty string
    // while the entry is not there yet, so the wait simply goes on.
    TRY_COMPARE(m_session->opened().value(fileManager ? 0 : 1), asOpened(file));

    QVERIFY(rightClick(display(), *rig.window, PictureNearCorner));
    display().xdotool({QStringLiteral("key"), QStringLiteral("p")});
    TRY_COMPARE(QGuiApplication::clipboard()->text(), file);

    QVERIFY(rightClick(display(), *rig.window, PictureMiddle));
    display().xdotool({QStringLiteral("key"), QStringLiteral("c")});
    // The copied picture is checked against the saved file, so clipboard and disk have to agree in
    // every pixel.
    TRY_VERIFY(sameImage(QGuiApplication::clipboard()->image(), QImage(file, "BMP")));
}

void TestPictureActions::recentPictures()
{
    WindowRig rig;
    openOnDesktop(rig, rig.folder.path());
    start(rig);
    // Eleven pictures: the menu keeps the last ten, newest first.
    // In the order they were saved: files saved within one tick of the file system's clock
    // share a modification time, so the folder's listing cannot tell.
    QStringList files;
    // One more than the menu holds, so that the oldest has to drop out. The listing is read after
    // every picture and the one new name is added at the end; the count check catches a save that
    // is missing or that wrote over an earlier file.
    for (int picture = 1; picture <= 11; ++picture) {
        receivePicture(rig, picture);
        for (const QString &file : savedFiles(rig.folder.path()))
            if (!files.contains(file))
                files.append(file);
        QCOMPARE(files.size(), picture);
    }

    QMenu *menu = rightClick(display(), *rig.window, PictureNearCorner);
    QVERIFY(menu);
    display().xdotool({QStringLiteral("key"), QStringLiteral("r")});
    QMenu *recent = shownMenu(menu);
    QVERIFY(recent);
    const QList<QAction *> actions = recent->actions();
    QCOMPARE(actions.size(), 10);
    // The file name, a tab and the time with seconds. QMenu sets what follows a tab in a column of
    // its own, where shortcuts usually stand.
    const QRegularExpression nameAndTime(QStringLiteral("^(\\S+)\\t\\d\\d:\\d\\d:\\d\\d$"));
    for (int i = 0; i < 10; ++i) {
        const QRegularExpressionMatch match = nameAndTime.match(actions.at(i)->text());
        QVERIFY2(match.hasMatch(), qPrintable(actions.at(i)->text()));
        // `files` runs from 0, the oldest, to 10, the newest. Entry 0 must be files[10] and entry
        // 9 files[1]; files[0] is the one that has dropped out.
        QCOMPARE(match.captured(1), QFileInfo(files.at(10 - i)).fileName());
    }
    // The newest is the first entry.
    display().xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    TRY_COMPARE(m_session->opened(), QStringList({asOpened(files.last())}));
}

void TestPictureActions::folderNotUtf8NamedExactly()
{
    // "Bilder-é" in Latin-1, as an old system names it: what other programs are handed must
    // name the file itself, not the descriptor the window saves through.
    DesktopServices services;
    QVERIFY(services.start(false, true));
    WindowRig rig;
    // Kept as bytes from here on: a lone E9 byte is not valid UTF-8, so a QString decoded from it
    // could not give the name back.
    const QByteArray folder = QFile::encodeName(rig.folder.path()) + "/Bilder-\xe9";
    // The system call takes the bytes as they are, where QDir would encode a QString again.
    QCOMPARE(::mkdir(folder.constData(), 0755), 0);
    // rmdir() removes empty folders alone, so the files go first. Being declared after `rig`, the
    // guard runs before `rig` and its folder are destroyed.
    const auto removeFolder = qScopeGuard([folder] {
        for (const QByteArray &name : namesIn(folder))
            ::unlink((folder + '/' + name).constData());
        ::rmdir(folder.constData());
    });
    const QString settings = rig.folder.filePath(QStringLiteral("LUMIDEX.INI"));
    // The folder is given through the settings file, whose raw bytes can hold the name, rather
    // than typed into the folder text, which is a QString. It has to be written before the window
    // opens and reads it.
    QVERIFY(writeFile(settings, "[File]\nSaveDir=" + folder + "/\n[Flags]\nAutoSave=1\n"));
    WindowSeams options = rigOptions(rig);
    options.settingsPath = QFile::encodeName(settings);
    openWindow(rig, options);
    activate(*rig.window);
    start(rig);
    receivePicture(rig, 1);
    const QList<QByteArray> names = namesIn(folder);
    QCOMPARE(names.size(), 1);
    const QByteArray file = folder + '/' + names.first();
    // The expected address is built from the bytes: the folder's E9 becomes %E9 and the slashes
    // stay. QUrl::fromLocalFile() would start from Unicode text and write an é as %C3%A9, which
    // names another folder. The encoded text is pure ASCII, so fromLatin1() loses nothing.
    const QString uri = QStringLiteral("file://") + QString::fromLatin1(file.toPercentEncoding("/"));

    QVERIFY(rightClick(display(), *rig.window, PictureNearCorner));
    display().xdotool({QStringLiteral("key"), QStringLiteral("f")});
    TRY_COMPARE(services.calls(QStringLiteral("ShowItems")).size(), 1);
    QCOMPARE(services.calls(QStringLiteral("ShowItems")).first().value(QStringLiteral("uris")).toArray(),
             QJsonArray({uri}));

    QVERIFY(rightClick(display(), *rig.window, PictureFarCorner));
    display().xdotool({QStringLiteral("key"), QStringLiteral("o")});
    TRY_COMPARE(m_session->opened(), QStringList({uri}));

    // The path is pasted as the bytes that name the file.
    QVERIFY(rightClick(display(), *rig.window, PictureNearCorner));
    display().xdotool({QStringLiteral("key"), QStringLiteral("p")});
    // Compared as raw bytes, since reading the clipboard as text would decode them first.
    TRY_VERIFY(QGuiApplication::clipboard()->mimeData()
               && QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("text/plain")) == file);
    QCOMPARE(QGuiApplication::clipboard()->mimeData()->urls(), QList<QUrl>({QUrl(uri)}));
}

void TestPictureActions::fileSavedTwiceIsListedOnce()
{
    WindowRig rig;
    rig.manualSavePath = rig.folder.filePath(QStringLiteral("kept"));
    openOnDesktop(rig, rig.folder.path());
    // With automatic saving off, the one file in the folder can come from the saves by hand alone.
    control<QCheckBox>(*rig.window, "AutoSaveChk")->setChecked(false);
    start(rig);
    receivePicture(rig, 1);
    // Saved by hand, then again over itself: the file is replaced by a new one each time.
    const QByteArray file = QFile::encodeName(rig.manualSavePath + QStringLiteral(".BMP"));
    // The inode number tells a replaced file from one that was written over in place, which the
    // name cannot. 0 stands for a file that does not exist yet.
    const auto fileNumber = [&file] {
        struct stat info = {};
        return ::stat(file.constData(), &info) == 0 ? info.st_ino : ino_t(0);
    };
    // `before` starts at 0, so the first round waits until the file exists at all, and the second
    // until the same name leads to another inode.
    for (ino_t before = 0; const int save : {1, 2}) {
        QTest::keyClick(rig.window.get(), Qt::Key_S, Qt::ControlModifier);
        TRY_VERIFY2(fileNumber() != before, qPrintable(QString::number(save)));
        before = fileNumber();
    }
    QCOMPARE(savedFiles(rig.folder.path()).size(), 1);
    // Neither save may have brought up a message.
    QVERIFY2(rig.messages.isEmpty(), qPrintable(rig.messages.join(QLatin1Char('\n'))));
    QMenu *menu = rightClick(display(), *rig.window, PictureNearCorner);
    QVERIFY(menu);
    display().xdotool({QStringLiteral("key"), QStringLiteral("r")});
    QMenu *recent = shownMenu(menu);
    QVERIFY(recent);
    QCOMPARE(recent->actions().size(), 1);
    QVERIFY2(recent->actions().first()->text().startsWith(QLatin1String("kept.BMP\t")),
             qPrintable(recent->actions().first()->text()));
}

void TestPictureActions::keyboardOpensMenu()
{
    WindowRig rig;
    openOnDesktop(rig, rig.folder.path());
    auto *view = control<ViewerWidget>(*rig.window, "mviewer");
    // The window opens with Start focused, as designed.
    QCOMPARE(QApplication::focusWidget(), control<QWidget>(*rig.window, "StartBtn"));
    // The view is the last stop of the Tab order, after the folder text.
    control<QLineEdit>(*rig.window, "SaveDirName")->setFocus();
    // A real key press through the display, so that the window's own Tab order is tested and not a
    // focus set by code.
    display().xdotool({QStringLiteral("key"), QStringLiteral("Tab")});
    TRY_COMPARE(QApplication::focusWidget(), view);
    // It shows that it has the focus: a frame in the highlight colour at its edge.
    QCOMPARE(view->grab().toImage().pixel(1, 1), view->palette().color(QPalette::Highlight).rgb());
    for (const QString &key : {QStringLiteral("Menu"), QStringLiteral("shift+F10")}) {
        display().xdotool({QStringLiteral("key"), key});
        QMenu *menu = shownMenu();
        QVERIFY2(menu, qPrintable(key));
        QCOMPARE(menu->actions().size(), 5);
        closeMenus(display());
        // The focus has to come back when the menu closes, or the second key would not reach the
        // view.
        TRY_COMPARE(QApplication::focusWidget(), view);
    }
}

void TestPictureActions::dragCarriesPicture_data()
{
    // One letter a picture received: saved automatically (s) or not (n).
    QTest::addColumn<QByteArray>("pictures");
    QTest::newRow("before any picture: nothing") << QByteArray();
    QTest::newRow("saved: the file and its data") << QByteArray("s");
    QTest::newRow("not saved: the data alone") << QByteArray("n");
    QTest::newRow("a new one not saved after a saved one: its data alone") << QByteArray("sn");
}

void TestPictureActions::dragCarriesPicture()
{
    QFETCH(QByteArray, pictures);
    WindowRig rig;
    openOnDesktop(rig, rig.folder.path());
    DropTarget target;
    target.show();
    QVERIFY(QTest::qWaitForWindowExposed(&target, ConditionBoundMs));
    // Showing the target may have taken the focus, so the picture's window is brought to the front
    // again before the drag.
    activate(*rig.window);
    if (!pictures.isEmpty())
        start(rig);
    for (qsizetype picture = 0; picture < pictures.size(); ++picture) {
        control<QCheckBox>(*rig.window, "AutoSaveChk")->setChecked(pictures.at(picture) == 's');
        receivePicture(rig, int(picture) + 1);
    }
    const QStringList files = savedFiles(rig.folder.path());
    // For "sn" this is one file, yet the picture in the view is the unsaved second one, so
    // `lastSaved` is false and the drag may carry no file.
    QCOMPARE(files.size(), pictures.count('s'));
    const bool lastSaved = pictures.endsWith('s');

    // Press on the picture and pull: once the drag is under way (it runs a loop of its own),
    // the pointer goes over the other window and lets go there.
    QProcess release;
    // Declared after `release`, so it is destroyed first and its handler cannot run on a process
    // that is gone.
    QTimer watch;
    watch.setInterval(20);
    // Timers still fire inside the drag's own loop, so this is where the test can act while the
    // code that started the drag has not returned. The drag object being found below the window is
    // the sign that it has begun.
    connect(&watch, &QTimer::timeout, this, [&] {
        if (release.state() != QProcess::NotRunning || !rig.window->findChild<QDrag *>())
            return;
        watch.stop();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        release.setProcessEnvironment(env);
        // Started without waiting: the drag's loop must keep running to handle these very moves.
        // The pointer enters the target, moves twice inside it and lets go at (120, 120).
        release.start(QStringLiteral("xdotool"),
                      {QStringLiteral("mousemove"), QStringLiteral("--window"), windowId(target), QStringLiteral("100"),
                       QStringLiteral("100"), QStringLiteral("mousemove"), QStringLiteral("--window"), windowId(target),
                       QStringLiteral("110"), QStringLiteral("110"), QStringLiteral("mousemove"),
                       QStringLiteral("--window"), windowId(target), QStringLiteral("120"), QStringLiteral("120"),
                       QStringLiteral("mouseup"), QStringLiteral("1")});
    });
    watch.start();
    // From (100, 100) to (120, 110) is 20 + 10 = 30 pixels as Qt measures a pull, well past its
    // default start distance of 10. The button stays down, and the release is left to the timer's
    // handler or to the branch below.
    display().xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), windowId(*rig.window),
                       QStringLiteral("100"), QStringLiteral("100"), QStringLiteral("mousedown"), QStringLiteral("1"),
                       QStringLiteral("mousemove"), QStringLiteral("--window"), windowId(*rig.window),
                       QStringLiteral("120"), QStringLiteral("110"), QStringLiteral("mousemove"),
                       QStringLiteral("--window"), windowId(*rig.window), QStringLiteral("140"),
                       QStringLiteral("120")});
    if (pictures.isEmpty()) {
        display().xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
        // Events come in order: once the menu of a later right-click shows, the pull was
        // handled, and it started no drag.
        QVERIFY(rightClick(display(), *rig.window, PictureNearCorner));
        QVERIFY(!rig.window->findChild<QDrag *>());
        QCOMPARE(target.drops, 0);
        return;
    }
    // The wait runs the event loop, in which the drag starts, the timer fires and the drop
    // arrives.
    TRY_COMPARE(target.drops, 1);
    release.waitForFinished();
    QCOMPARE(target.formats.contains(QStringLiteral("text/uri-list")), lastSaved);
    QVERIFY(target.formats.contains(QStringLiteral("image/png")));
    if (lastSaved)
        QCOMPARE(target.urls, QList<QUrl>({QUrl::fromLocalFile(files.last())}));
    // Holds for saved and unsaved pictures alike: the data must be the picture in the view at the
    // time of the drag.
    QVERIFY(sameImage(target.image, viewerPicture(*rig.window)));
}

void TestPictureActions::notifiesWhenNotInFront()
{
    DesktopServices services;
    QVERIFY(services.start(true, false));
    WindowRig rig;
    openOnDesktop(rig, rig.folder.path());
    start(rig);
    // In front: nothing is sent.
    receivePicture(rig, 1);
    // Lets calls still under way arrive first; without it a count of 0 could just mean that it was
    // read too early.
    QVERIFY(services.sync());
    QCOMPARE(services.calls(QStringLiteral("Notify")).size(), 0);

    // Another window takes the focus; a burst of three pictures.
    QWidget other;
    other.setWindowTitle(QStringLiteral("another program"));
    other.setGeometry(600, 100, 200, 200);
    other.show();
    activate(other);
    QVERIFY(!rig.window->isActiveWindow());
    for (int picture = 2; picture <= 4; ++picture)
        receivePicture(rig, picture);
    const QStringList files = savedFiles(rig.folder.path());
    QCOMPARE(files.size(), 4);
    // How many notifications a burst gives is not fixed, so the wait is for the newest file's path
    // to appear in the last one rather than for a number.
    TRY_VERIFY(!services.calls(QStringLiteral("Notify")).isEmpty()
               && services.calls(QStringLiteral("Notify")).last().value(QStringLiteral("body")) == files.last());
    const QList<QJsonObject> sent = services.calls(QStringLiteral("Notify"));
    const QJsonObject first = sent.first();
    // In the desktop notification protocol 0 asks for a new notification, and any other value
    // names the one to replace.
    QCOMPARE(first.value(QStringLiteral("replaces_id")).toInt(), 0);
    const int id = first.value(QStringLiteral("id")).toInt();
    for (const QJsonObject &call : sent) {
        QCOMPARE(call.value(QStringLiteral("app_name")).toString(), QStringLiteral("Lumidex"));
        QCOMPARE(call.value(QStringLiteral("summary")).toString(), QStringLiteral("Picture saved"));
        QCOMPARE(call.value(QStringLiteral("actions")).toArray(),
                 QJsonArray({QStringLiteral("open"), QStringLiteral("Open"), QStringLiteral("show-in-folder"),
                             QStringLiteral("Show in folder")}));
        const QJsonObject hints = call.value(QStringLiteral("hints")).toObject();
        QCOMPARE(hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("io.github.lumidex.Lumidex"));
        const QJsonObject image = hints.value(QStringLiteral("image-data")).toObject();
        QCOMPARE(image.value(QStringLiteral("width")).toInt(), DesktopNotifier::ThumbnailWidth);
        QCOMPARE(image.value(QStringLiteral("height")).toInt(), DesktopNotifier::ThumbnailWidth * 3 / 4);
        QCOMPARE(image.value(QStringLiteral("channels")).toInt(), 3);
        QCOMPARE(image.value(QStringLiteral("has_alpha")).toBool(), false);
        // The pixel data must fill every row to its full stride, the last one included, so its
        // length is exactly stride times height.
        QCOMPARE(image.value(QStringLiteral("bytes")).toInt(),
                 image.value(QStringLiteral("rowstride")).toInt() * image.value(QStringLiteral("height")).toInt());
        // Each one replaces the one before: the burst leaves one notification.
        QCOMPARE(call.value(QStringLiteral("id")).toInt(), id);
        // The loop goes by reference over the list, so comparing addresses finds the first call,
        // which had nothing to replace.
        if (&call != &sent.first())
            QCOMPARE(call.value(QStringLiteral("replaces_id")).toInt(), id);
    }
    // Three pictures came in behind the other window, so there is at most one notification for
    // each; fewer are fine when some were merged.
    QVERIFY(sent.size() <= 3);

    // The notification's buttons do what the menu does.
    services.invoke(id, QStringLiteral("open"));
    TRY_COMPARE(m_session->opened(), QStringList({asOpened(files.last())}));
    services.invoke(id, QStringLiteral("show-in-folder"));
    // The services were started without a file manager, so "Show in folder" falls back to opening
    // the folder itself.
    TRY_COMPARE(m_session->opened(), QStringList({asOpened(files.last()), asOpened(rig.folder.path())}));
}

void TestPictureActions::notifiesFailedSaveAndLostDevice()
{
    DesktopServices services;
    QVERIFY(services.start(true, false));
    WindowRig rig;
    // A folder that is not there: the save fails.
    const QString missing = rig.folder.filePath(QStringLiteral("gone"));
    openOnDesktop(rig, missing);
    start(rig);
    QWidget other;
    other.setGeometry(600, 100, 200, 200);
    other.show();
    activate(other);
    receivePicture(rig, 1);
    TRY_COMPARE(services.calls(QStringLiteral("Notify")).size(), 1);
    const QJsonObject failed = services.calls(QStringLiteral("Notify")).first();
    QVERIFY2(failed.value(QStringLiteral("summary"))
                 .toString()
                 .startsWith(QStringLiteral("Picture not saved: No such file or directory")),
             qPrintable(failed.value(QStringLiteral("summary")).toString()));
    QVERIFY(failed.value(QStringLiteral("body")).toString().startsWith(missing + QLatin1Char('/')));
    // With no file on disk there is nothing to open or to show, so no buttons are offered.
    QVERIFY(failed.value(QStringLiteral("actions")).toArray().isEmpty());

    // Closing the master end of the pseudo terminal looks to the window like a device that was
    // unplugged.
    rig.device.closeMaster();
    TRY_COMPARE(services.calls(QStringLiteral("Notify")).size(), 2);
    const QJsonObject lost = services.calls(QStringLiteral("Notify")).last();
    QCOMPARE(lost.value(QStringLiteral("summary")).toString(), QStringLiteral("Capture device lost"));
    QCOMPARE(lost.value(QStringLiteral("body")).toString(), QStringLiteral("ポート切断: ") + rig.device.slavePath());
    // The lost device takes the place of the failed save's notification, so notices of different
    // kinds share one place on the desktop.
    QCOMPARE(lost.value(QStringLiteral("replaces_id")).toInt(), failed.value(QStringLiteral("id")).toInt());
}

void TestPictureActions::notifyOffInSettings()
{
    DesktopServices services;
    QVERIFY(services.start(true, false));
    WindowRig rig;
    const QString settingsPath = rig.folder.filePath(QStringLiteral("LUMIDEX.INI"));
    const QByteArray written = "[Desktop]\nNotify=0\n";
    {
        // The block closes the file, which puts its contents on disk before the window reads them.
        QFile file(settingsPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(written);
    }
    WindowSeams options;
    answerMessages(options.dialogs,
                   [&rig](const QString &text, const QString &detail) { rig.messages << text + detail; });
    options.settingsPath = QFile::encodeName(settingsPath);
    // Built by hand, as this test needs its own settings file. The options must be complete before
    // this point, and the device is plugged in before the window shows.
    rig.window = std::make_unique<TestWindow>(options);
    plugInto(*rig.window, rig.device);
    rig.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.window.get(), ConditionBoundMs));
    control<QLineEdit>(*rig.window, "SaveDirName")->setText(rig.folder.path() + QLatin1Char('/'));
    start(rig);
    QWidget other;
    other.setGeometry(600, 100, 200, 200);
    other.show();
    activate(other);
    receivePicture(rig, 1);
    // The picture was saved, so the silence checked next comes from the setting and not from a
    // missing picture.
    QCOMPARE(savedFiles(rig.folder.path()).size(), 1);
    QVERIFY(services.sync());
    QCOMPARE(services.calls(QStringLiteral("Notify")).size(), 0);
    // Read, never written: the section stays as the user wrote it, ahead of the designed ones.
    rig.window.reset();
    QFile file(settingsPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray after = file.readAll();
    QVERIFY2(after.startsWith(written), after.constData());
    QCOMPARE(after.count("Notify"), 1);
    // Shows that the window did write its settings on closing; otherwise the untouched section
    // above would prove nothing.
    QVERIFY(after.contains("[Flags]"));
}

namespace {
QStringList warnings;
// Qt's message handler is a plain function pointer and cannot capture anything, hence the list
// outside it. While installed, it keeps warnings and drops all other messages.
void recordWarning(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtWarningMsg)
        warnings << message;
}
} // namespace

int unavailableWarnings()
{
    return int(warnings.filter(QStringLiteral("no desktop notifications")).size());
}

void TestPictureActions::withoutServiceSaysSoOnce()
{
    warnings.clear();
    // Installed before the window opens, so that a warning given early is counted as well. The old
    // handler is put back at the end of the test.
    const QtMessageHandler previous = qInstallMessageHandler(recordWarning);
    // A session bus without a notification server.
    WindowRig rig;
    openOnDesktop(rig, rig.folder.path());
    start(rig);
    QWidget other;
    other.setGeometry(600, 100, 200, 200);
    other.show();
    activate(other);
    receivePicture(rig, 1);
    TRY_COMPARE(unavailableWarnings(), 1);
    receivePicture(rig, 2);
    // The bus answers in order: once it has answered this, it has refused the second one too.
    QVERIFY(QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus")));
    // Hands out replies that have arrived but are still queued, so that a second warning would
    // have been recorded before the count below.
    QCoreApplication::processEvents();
    QCOMPARE(unavailableWarnings(), 1);
    QCOMPARE(savedFiles(rig.folder.path()).size(), 2);

    // No session bus at all.
    warnings.clear();
    // The address leads to no bus, so the connection is unconnected from the start. This is a new
    // notifier, and two different events sent through it must still give a single warning.
    DesktopNotifier notifier(
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("no bus")));
    notifier.pictureSaved("/tmp/A.BMP", QImage());
    notifier.deviceLost(QStringLiteral("/dev/ttyUSB0"));
    QCOMPARE(unavailableWarnings(), 1);
    qInstallMessageHandler(previous);
}

int main(int argc, char **argv)
{
    // Created before the application and therefore destroyed after it: QApplication connects to
    // the display in its constructor and needs it until its end.
    DesktopSession session;
    sessionRunning = DesktopSession::available() && session.start();
    QApplication app(argc, argv);
    // Sends the standard settings and data folders to places for tests, away from the user's own
    // files.
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setApplicationName(QStringLiteral("Lumidex"));
    // As the program's start names its desktop file.
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.lumidex.Lumidex"));
    TestPictureActions test;
    test.m_session = &session;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pictureactions.moc"
