// SPDX-License-Identifier: MIT
// The window's keys where the test can see what they did: Space, Space is Start, then End;
// Ctrl+S saves while Save is hidden but enabled, Ctrl+C copies the last whole picture and not
// the one arriving, and in the folder field the selected text.
#include "bounds.h"
#include "controls.h"
#include "receptionfixture.h"
#include "windowrig.h"
#include "windowstate.h"

#include "ui/mainunit.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

// The rig's window, active, after one whole picture (saved automatically).
void receiveOnePicture(WindowRig &rig)
{
    openWindow(rig, rig.folder.path());
    TestWindow &window = *rig.window;
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window, ConditionBoundMs));
    QTest::mouseClick(control<QPushButton>(window, "StartBtn"), Qt::LeftButton);
    QVERIFY(portOpen(window));
    QVERIFY(rig.device.send(Stream::greeting()));
    QVERIFY(rig.device.receive("OK\r"));
    QVERIFY(rig.device.send(Stream::header(Stream::totalFor(240)) + Stream::lines(1, 240)));
    QTRY_VERIFY_WITH_TIMEOUT(control<QPushButton>(window, "GSaveBtn")->isEnabled(), ConditionBoundMs);
}

[[nodiscard]] QImage clipboardPicture()
{
    return QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32);
}

} // namespace

class TestKeys : public QObject
{
    Q_OBJECT

private slots:
    void spaceTwiceIsStartThenEnd();
    void saveKeyWhileSaveHidden();
    void saveKeyDoesNothingWhileSaveDisabled();
    void copyKeyCopiesLastWholePicture();
    void copyKeyInFolderFieldCopiesSelection();
};

// The focus follows the button that undoes what was pressed, so the same key goes on.
void TestKeys::spaceTwiceIsStartThenEnd()
{
    WindowRig rig;
    openWindow(rig, rig.folder.path());
    TestWindow &window = *rig.window;
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window, ConditionBoundMs));
    auto *start = control<QPushButton>(window, "StartBtn");
    auto *end = control<QPushButton>(window, "endBtn");
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), start, ConditionBoundMs);
    for (int round = 0; round < 2; ++round) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QVERIFY(portOpen(window));
        QCOMPARE(QApplication::focusWidget(), end);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QVERIFY(!portOpen(window));
        QCOMPARE(QApplication::focusWidget(), start);
    }
}

// With automatic saving on, Save is hidden; after a picture it is enabled, and Ctrl+S saves
// under a chosen name, as when the automatic save failed.
void TestKeys::saveKeyWhileSaveHidden()
{
    WindowRig rig;
    rig.manualSavePath = rig.folder.filePath(QStringLiteral("rescued"));
    receiveOnePicture(rig);
    TestWindow &window = *rig.window;
    QVERIFY(control<QPushButton>(window, "GSaveBtn")->isHidden());
    QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
    QVERIFY2(rig.messages.isEmpty(), qPrintable(rig.messages.join(u'\n')));
    QCOMPARE(QFileInfo(rig.folder.filePath(QStringLiteral("rescued.BMP"))).size(), 230454);
}

void TestKeys::saveKeyDoesNothingWhileSaveDisabled()
{
    WindowRig rig;
    rig.manualSavePath = rig.folder.filePath(QStringLiteral("nothing"));
    openWindow(rig, rig.folder.path());
    TestWindow &window = *rig.window;
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window, ConditionBoundMs));
    QVERIFY(!control<QPushButton>(window, "GSaveBtn")->isEnabled());
    QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
    QVERIFY(QDir(rig.folder.path()).entryList(QDir::Files).isEmpty());
}

// The clipboard gets the picture that completed, while the next one draws over the viewer.
void TestKeys::copyKeyCopiesLastWholePicture()
{
    WindowRig rig;
    receiveOnePicture(rig);
    TestWindow &window = *rig.window;
    const QImage whole = viewerPicture(window).convertToFormat(QImage::Format_RGB32);
    QGuiApplication::clipboard()->clear();
    QVERIFY(rig.device.send(Stream::greeting()));
    QVERIFY(rig.device.receive("OK\r"));
    QVERIFY(rig.device.send(Stream::header(Stream::totalFor(240)) + Stream::lines(2, 100)));
    QTRY_VERIFY_WITH_TIMEOUT(viewerPicture(window).convertToFormat(QImage::Format_RGB32) != whole, ConditionBoundMs);

    QTest::keyClick(&window, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(clipboardPicture(), whole);
}

void TestKeys::copyKeyInFolderFieldCopiesSelection()
{
    WindowRig rig;
    receiveOnePicture(rig);
    TestWindow &window = *rig.window;
    auto *folder = control<QLineEdit>(window, "SaveDirName");
    folder->setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(folder->hasFocus(), ConditionBoundMs);
    folder->setSelection(0, 4);
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(folder, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), folder->text().left(4));
    QVERIFY(QGuiApplication::clipboard()->image().isNull());
}

QTEST_MAIN(TestKeys)
#include "tst_keys.moc"
