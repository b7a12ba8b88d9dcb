// SPDX-License-Identifier: MIT
// The save-folder dialog: its designed controls, the directory list (ancestors, then
// sub-folders; opening only by double click or Enter), OK and Cancel with what they hand
// back, and a handed-in folder that cannot be entered.
#include "bounds.h"
#include "controls.h"

#include "ui/directorylistbox.h"
#include "ui/drivecombobox.h"
#include "ui/setting.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>

namespace {

// Returns the row texts from top to bottom, so comparing two results checks the order of the rows
// as well as their content.
QStringList itemTexts(const QListWidget &list)
{
    QStringList texts;
    for (int i = 0; i < list.count(); ++i)
        texts << list.item(i)->text();
    return texts;
}

// Opens the dialog modally and runs `whileOpen` inside it; the dialog's result.
int runModally(TSettingDlg &dialog, const std::function<void()> &whileOpen)
{
    // The zero timer is queued before exec() starts its loop, so the callback first runs when the
    // dialog is already open. The callback has to close the dialog, by a button, Esc or reject(),
    // because exec() returns only then.
    QTimer::singleShot(0, &dialog, whileOpen);
    return dialog.exec();
}

} // namespace

// The slots build their own TSettingDlg and share just the folder tree, which initTestCase()
// creates once. They read that tree without changing it, so they do not depend on each other's
// order. A case that needs another folder on disk, such as underscoresShow(), makes its own
// temporary directory.
class TestSettingDlg : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void controls_data();
    void controls();
    void captionsAndTabs();
    void tabOrder();
    void listShowsAncestorsThenSubFolders();
    void opensOnlyByDoubleClickOrEnter();
    void okReturnsTheOpenFolder();
    void cancelLeavesTheFolder();
    void folderThatCannotBeEntered();
    void enterPressesOnlyTheFocusedButton();
    void labelFitsTheList();
    void driveFollowsTheFolder();
    void tabStripShowsWholeTab();
    void underscoresShow();

private:
    // Owns the tree on disk and removes it when the test object is destroyed.
    QTemporaryDir m_tree;
    QString m_folder; // <tree>/Captures/Week1, with sub-folders
};

void TestSettingDlg::initTestCase()
{
    // Moves the standard paths to test locations, so the user's own settings and folders stay out
    // of the run.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_tree.isValid());
    m_folder = m_tree.filePath(QStringLiteral("Captures/Week1"));
    // mkpath() also creates the missing parents, so the first pass makes Captures and Week1. The
    // mixed letter case tells the sort orders apart: ignoring case gives Alpha, beta, Gamma, while
    // plain character order would put beta last.
    for (const char *sub : {"beta", "Alpha", "Gamma", "Gamma/deeper"})
        QVERIFY(QDir().mkpath(m_folder + QLatin1Char('/') + QLatin1String(sub)));
}

void TestSettingDlg::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry");
    const auto row = [](const char *name, const char *parent, int x, int y, int w, int h) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(parent) << QRect(x, y, w, h);
    };
    // Positions are relative to the parent named in the row. The outer pieces tile the dialog: 268
    // + 84 gives its width of 352, and 236 + 21 its height of 257.
    row("ButtonPanel", "TSettingDlg", 268, 0, 84, 236);
    row("OKBtn", "ButtonPanel", 1, 12, 77, 27);
    row("CancelBtn", "ButtonPanel", 1, 54, 77, 27);
    row("TabSet", "TSettingDlg", 0, 236, 352, 21);
    row("Notebook", "TSettingDlg", 0, 0, 268, 236);
    // SaveDir is the notebook's page, so the group box and Label1 are placed in page coordinates
    // and the two lists in those of the group box.
    row("GroupBox1", "SaveDir", 8, 8, 253, 193);
    row("DriveComboBox1", "GroupBox1", 12, 24, 229, 24);
    row("DirectoryListBox1", "GroupBox1", 12, 56, 229, 125);
    row("Label1", "SaveDir", 8, 204, 253, 20);
}

void TestSettingDlg::controls()
{
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);
    TSettingDlg dialog;
    // findChild() searches the whole tree below the dialog, so finding the name does not prove
    // where the control sits; the parent is compared separately. The dialog is not shown, so the
    // geometry must already hold after construction.
    const QWidget *widget = dialog.findChild<QWidget *>(name);
    QVERIFY(widget);
    QCOMPARE(widget->parentWidget()->objectName(), parent);
    QCOMPARE(widget->geometry(), geometry);
}

void TestSettingDlg::captionsAndTabs()
{
    TSettingDlg dialog;
    dialog.SaveDirPath = m_folder;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("環境設定"));
    QCOMPARE(dialog.size(), QSize(352, 257));
    // Equal minimum and maximum sizes mean that the dialog cannot be resized, which the fixed
    // child positions rely on.
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
    QCOMPARE(control<QPushButton>(dialog, "OKBtn")->text(), QStringLiteral("OK"));
    QCOMPARE(control<QPushButton>(dialog, "CancelBtn")->text(), QStringLiteral("ｷｬﾝｾﾙ"));
    QCOMPARE(control<QGroupBox>(dialog, "GroupBox1")->title(), QStringLiteral("画像格納場所の指定"));
    for (const char *name : {"OKBtn", "CancelBtn"}) {
        // QDialog passes an Enter that its focused child leaves unhandled to a default button.
        // With both properties off, Enter in the directory list cannot close the dialog by
        // accident.
        QVERIFY(!control<QPushButton>(dialog, name)->isDefault());
        QVERIFY(!control<QPushButton>(dialog, name)->autoDefault());
        QVERIFY(!control<QPushButton>(dialog, name)->icon().isNull());
    }

    auto *tabs = control<QTabBar>(dialog, "TabSet");
    auto *pages = control<QStackedWidget>(dialog, "Notebook");
    QCOMPARE(tabs->count(), 1);
    QCOMPARE(tabs->tabText(0), QStringLiteral("SaveDir"));
    QCOMPARE(tabs->currentIndex(), 0);
    QCOMPARE(pages->count(), 1);
    QCOMPARE(pages->currentWidget()->objectName(), QStringLiteral("SaveDir"));

    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, ConditionBoundMs));
    // A click on the only tab has to leave the strip and the page as they were.
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
    QCOMPARE(tabs->count(), 1);
    QCOMPARE(pages->currentIndex(), 0);
    // LUMIDEX_BIN_DIR must be a string literal, as it is joined to the file name at compile time.
    // The result of save() is checked, so that directory has to exist and be writable.
    QVERIFY(dialog.grab().save(QStringLiteral(LUMIDEX_BIN_DIR "/settingdlg.png")));
}

void TestSettingDlg::tabOrder()
{
    // The button panel, then the tab strip, then the notebook's controls, as Tab walks them.
    TSettingDlg dialog;
    dialog.SaveDirPath = m_folder;
    QStringList order;
    // Focus moves and key events need an active window, so the walk takes place inside the modal
    // run.
    runModally(dialog, [&] {
        QVERIFY(QTest::qWaitForWindowActive(&dialog, ConditionBoundMs));
        // The dialog opens with the focus in the directory list, so the walk is put at its
        // starting point by hand.
        control<QWidget>(dialog, "OKBtn")->setFocus(Qt::TabFocusReason);
        // There are five stops; the sixth pass records where Tab leads from the last one and so
        // proves that the order wraps to OKBtn.
        for (int i = 0; i < 6; ++i) {
            // The name is taken before the key is sent, so the first entry is the starting control
            // itself.
            order << QApplication::focusWidget()->objectName();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        dialog.reject();
    });
    QCOMPARE(order, QStringList({"OKBtn", "CancelBtn", "TabSet", "DriveComboBox1", "DirectoryListBox1", "OKBtn"}));
}

void TestSettingDlg::listShowsAncestorsThenSubFolders()
{
    TSettingDlg dialog;
    auto *list = control<DirectoryListBox>(dialog, "DirectoryListBox1");
    // Until a folder is set, the list stands at the working directory of the process.
    QCOMPARE(list->directory(), QDir::currentPath());

    QVERIFY(list->setDirectory(m_folder));
    QCOMPARE(list->directory(), m_folder);
    // Builds the expected rows from the path. For /tmp/x/Captures/Week1 they are "/", tmp, x,
    // Captures and Week1, so ancestors is 5, and the sub-folders begin at row 5. Skipping empty
    // parts drops the piece before the leading separator, which "/" already stands for.
    QStringList expected{QStringLiteral("/")};
    expected << m_folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const int ancestors = int(expected.size());
    expected << QStringLiteral("Alpha") << QStringLiteral("beta") << QStringLiteral("Gamma");
    QCOMPARE(itemTexts(*list), expected);
    // The open folder is the highlighted entry; sub-folders lie one step further in.
    QCOMPARE(list->currentRow(), ancestors - 1);
    // The role after Qt::UserRole holds a row's depth. In the example Week1 in row 4 has depth 4
    // and Alpha in row 5 has depth 5. Down to the first sub-folder, depth and row number agree.
    QCOMPARE(list->item(ancestors)->data(Qt::UserRole + 1).toInt(), ancestors);
    QCOMPARE(list->item(ancestors - 1)->data(Qt::UserRole + 1).toInt(), ancestors - 1);
}

void TestSettingDlg::opensOnlyByDoubleClickOrEnter()
{
    TSettingDlg dialog;
    dialog.SaveDirPath = m_folder;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, ConditionBoundMs));
    auto *list = control<DirectoryListBox>(dialog, "DirectoryListBox1");
    // The list has the focus on opening, so the arrow keys and Enter work without a click first.
    QCOMPARE(dialog.focusWidget(), list);
    QCOMPARE(list->directory(), m_folder);

    // Highlighting and single clicks open nothing.
    const int gamma = int(itemTexts(*list).indexOf(QStringLiteral("Gamma")));
    const QRect gammaRect = list->visualItemRect(list->item(gamma));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, gammaRect.center());
    QCOMPARE(list->currentRow(), gamma);
    // Up and then Down ends on Gamma again, which the Enter below needs as its target.
    QTest::keyClick(list, Qt::Key_Up);
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(list->directory(), m_folder);

    // Enter opens the highlighted folder and keeps the dialog open.
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(list->directory(), m_folder + QStringLiteral("/Gamma"));
    QVERIFY(dialog.isVisible());
    // The rows now run one level deeper, with Gamma's only sub-folder as the last of them.
    QVERIFY(itemTexts(*list).endsWith(QStringLiteral("deeper")));

    // A double click on an ancestor goes up to it.
    const int captures = int(itemTexts(*list).indexOf(QStringLiteral("Captures")));
    // The row is looked up again because opening Gamma has replaced the list's content.
    const QRect capturesRect = list->visualItemRect(list->item(captures));
    // A window system delivers a press and a release before the double click.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, capturesRect.center());
    QCOMPARE(list->directory(), m_folder + QStringLiteral("/Gamma"));
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, capturesRect.center());
    // The folder is polled rather than compared at once, so an opening that arrives through the
    // event loop passes too.
    QTRY_COMPARE_WITH_TIMEOUT(list->directory(), m_tree.filePath(QStringLiteral("Captures")), ConditionBoundMs);
    QVERIFY(dialog.isVisible());
}

void TestSettingDlg::okReturnsTheOpenFolder()
{
    TSettingDlg dialog;
    auto *list = control<DirectoryListBox>(dialog, "DirectoryListBox1");
    // Handed in with its separator; handed back without it, letter case as it is.
    dialog.SaveDirPath = m_folder + QLatin1Char('/');
    const int result = runModally(dialog, [&] {
        // A highlighted entry that was not opened does not count.
        list->setCurrentRow(list->count() - 1);
        control<QPushButton>(dialog, "OKBtn")->click();
    });
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(dialog.SaveDirPath, m_folder);
    QVERIFY(dialog.isHidden());

    // The root comes back as "/".
    dialog.SaveDirPath = QStringLiteral("/");
    // The same dialog is run again, so opening has to take up the new SaveDirPath; a list left on
    // the earlier folder would hand back m_folder.
    QCOMPARE(runModally(dialog, [&] { control<QPushButton>(dialog, "OKBtn")->click(); }), int(QDialog::Accepted));
    QCOMPARE(dialog.SaveDirPath, QStringLiteral("/"));
}

void TestSettingDlg::cancelLeavesTheFolder()
{
    TSettingDlg dialog;
    auto *list = control<DirectoryListBox>(dialog, "DirectoryListBox1");
    dialog.SaveDirPath = m_folder + QLatin1Char('/');
    const int cancelled = runModally(dialog, [&] {
        // Really opens another folder before cancelling, so the check below shows that browsing
        // alone does not write to SaveDirPath.
        list->setDirectory(m_folder + QStringLiteral("/Alpha"));
        control<QPushButton>(dialog, "CancelBtn")->click();
    });
    QCOMPARE(cancelled, int(QDialog::Rejected));
    // The trailing separator is still there: Cancel leaves the string untouched, whereas OK hands
    // back the path without it.
    QCOMPARE(dialog.SaveDirPath, m_folder + QLatin1Char('/'));

    // Esc cancels too; the next opening first tries the handed-in folder again.
    QString shownOnOpening;
    const int escaped = runModally(dialog, [&] {
        // Read while the dialog is open and before Esc. The list was left on Alpha by the
        // cancelled run, so seeing m_folder proves that opening set it again.
        shownOnOpening = list->directory();
        QTest::keyClick(list, Qt::Key_Escape);
    });
    QCOMPARE(escaped, int(QDialog::Rejected));
    QCOMPARE(shownOnOpening, m_folder);
    QCOMPARE(dialog.SaveDirPath, m_folder + QLatin1Char('/'));
}

void TestSettingDlg::folderThatCannotBeEntered()
{
    TSettingDlg dialog;
    auto *list = control<DirectoryListBox>(dialog, "DirectoryListBox1");
    // Gives the list a known folder to stay on when the one handed in is refused.
    QVERIFY(list->setDirectory(m_folder));
    const QStringList before = itemTexts(*list);

    // A missing folder and an empty path are treated alike: the list keeps its folder and rows,
    // and OK then replaces the unusable path with the folder still open.
    for (const QString &handedIn : {m_tree.filePath(QStringLiteral("missing/")), QString()}) {
        dialog.SaveDirPath = handedIn;
        const int result = runModally(dialog, [&] { control<QPushButton>(dialog, "OKBtn")->click(); });
        QCOMPARE(result, int(QDialog::Accepted));
        QCOMPARE(dialog.SaveDirPath, m_folder);
        QCOMPARE(itemTexts(*list), before);
    }
    // A direct call reports the refusal by returning false, and the list does not move.
    QVERIFY(!list->setDirectory(m_tree.filePath(QStringLiteral("missing"))));
    QCOMPARE(list->directory(), m_folder);
}

void TestSettingDlg::enterPressesOnlyTheFocusedButton()
{
    TSettingDlg dialog;
    dialog.SaveDirPath = m_folder;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, ConditionBoundMs));
    auto *ok = control<QPushButton>(dialog, "OKBtn");
    // Takes the focus away from the list, where Enter would open a folder instead. As OK is not a
    // default button, the key has to reach it through the focus.
    ok->setFocus();
    QTest::keyClick(ok, Qt::Key_Return);
    QVERIFY(dialog.isHidden());
    // The dialog was opened with show(), so there is no return value from exec() and the outcome
    // is read from result().
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

void TestSettingDlg::labelFitsTheList()
{
    TSettingDlg dialog;
    auto *list = control<DirectoryListBox>(dialog, "DirectoryListBox1");
    auto *label = control<QLabel>(dialog, "Label1");
    QVERIFY(list->setDirectory(QStringLiteral("/")));
    QCOMPARE(label->text(), QStringLiteral("/"));

    const QString deep = m_folder + QStringLiteral("/Gamma/deeper");
    QVERIFY(list->setDirectory(deep));
    // The tool tip carries the whole path, even when the label's text has been shortened.
    QCOMPARE(label->toolTip(), deep);
    // The limit is the width of the list, 229, and not the label's own 253.
    QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= list->width());
    // Whether the path is too wide depends on the temporary folder's name and on the font, so
    // shortening is checked only when it was needed. The cut must then show an ellipsis (U+2026)
    // and keep the folder's own name at the end.
    if (label->fontMetrics().horizontalAdvance(deep) > list->width()) {
        QVERIFY(label->text().contains(QChar(0x2026)));
        QVERIFY(label->text().endsWith(QStringLiteral("deeper")));
    }
}

void TestSettingDlg::driveFollowsTheFolder()
{
    QStringList roots = DriveComboBox::driveRoots();
    QCOMPARE(roots.value(0), QStringLiteral("/"));
    // removeDuplicates() returns how many entries it removed, so 0 means that the roots were
    // distinct.
    QCOMPARE(roots.removeDuplicates(), 0);
    for (const QString &root : roots)
        QVERIFY2(QFileInfo(root).isDir(), qPrintable(root));

    TSettingDlg dialog;
    auto *list = control<DirectoryListBox>(dialog, "DirectoryListBox1");
    auto *drives = control<DriveComboBox>(dialog, "DriveComboBox1");
    QVERIFY(list->setDirectory(m_folder));
    const QString drive = drives->drive();
    // The shown drive may be the folder itself, the root or a directory above the folder. The
    // added separator keeps /mnt/a from counting as a parent of /mnt/ab.
    QVERIFY(m_folder == drive || drive == QStringLiteral("/") || m_folder.startsWith(drive + QLatin1Char('/')));
    QVERIFY(list->setDirectory(QStringLiteral("/")));
    QCOMPARE(drives->drive(), QStringLiteral("/"));
}

// The tab's lower edge lies inside the strip and the strip inside the dialog; a screen reader
// hears what the page is for, beside the designed label.
void TestSettingDlg::tabStripShowsWholeTab()
{
    TSettingDlg dialog;
    dialog.SaveDirPath = m_folder;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, ConditionBoundMs));
    auto *tabs = control<QTabBar>(dialog, "TabSet");
    QCOMPARE(tabs->geometry(), QRect(0, 236, 352, 21));
    // tabRect() is in the strip's own coordinates, so it is held against rect(), which starts at
    // 0,0, and not against geometry().
    QVERIFY2(tabs->rect().contains(tabs->tabRect(0)),
             qPrintable(QStringLiteral("tab %1,%2 %3x%4 in a strip %5 high")
                            .arg(tabs->tabRect(0).x())
                            .arg(tabs->tabRect(0).y())
                            .arg(tabs->tabRect(0).width())
                            .arg(tabs->tabRect(0).height())
                            .arg(tabs->height())));
    QAccessibleInterface *strip = QAccessible::queryAccessibleInterface(tabs);
    QVERIFY(strip && strip->childCount() >= 1);
    QCOMPARE(strip->child(0)->text(QAccessible::Name), QStringLiteral("SaveDir"));
    QVERIFY(!strip->child(0)->text(QAccessible::Description).isEmpty());
}

// A folder named "_": its row must show the underscore, in the text's colour, below the line.
void TestSettingDlg::underscoresShow()
{
    // A separate directory keeps the extra "_" folder out of the rows that other tests expect.
    QTemporaryDir parent;
    QVERIFY(parent.isValid());
    QVERIFY(QDir(parent.path()).mkdir(QStringLiteral("_")));
    TSettingDlg dialog;
    auto *list = control<DirectoryListBox>(dialog, "DirectoryListBox1");
    QVERIFY(list->setDirectory(parent.path()));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, ConditionBoundMs));
    const QList<QListWidgetItem *> found = list->findItems(QStringLiteral("_"), Qt::MatchExactly);
    QCOMPARE(found.size(), 1);
    // The row's rectangle is in viewport coordinates, hence the grab from the viewport. Opening a
    // folder highlights that folder's row, so this sub-folder's row keeps its plain background.
    const QImage row = list->viewport()->grab(list->visualItemRect(found.first())).toImage();
    // The folder icon is blue; the text is black on white.
    int ink = 0;
    for (int y = 0; y < row.height(); ++y) {
        for (int x = 0; x < row.width(); ++x) {
            const QColor pixel = row.pixelColor(x, y);
            const int darkest = std::min({pixel.red(), pixel.green(), pixel.blue()});
            const int lightest = std::max({pixel.red(), pixel.green(), pixel.blue()});
            // Counts dark pixels that are nearly grey. Black (0,0,0) passes both limits; a bright
            // blue (0,0,255) fails the first, and a dark blue (0,0,100) fails the second with a
            // spread of 100. Icon pixels of such blues therefore do not count as text.
            if (lightest < 128 && lightest - darkest < 40)
                ++ink;
        }
    }
    QVERIFY2(ink >= 3, qPrintable(QStringLiteral("%1 dark pixels in the row").arg(ink)));
}

// Supplies main() with a QApplication, which the widgets need. The moc output is included after it
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestSettingDlg)
#include "tst_settingdlg.moc"
