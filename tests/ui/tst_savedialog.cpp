// SPDX-License-Identifier: MIT
// The save-file dialog as the user meets it from the window's Save: its title, its file types
// with the first chosen, the list of the working folder's sub-folders and of the files of the
// chosen type, the keys that lead through the folders, and the name it hands back: with the
// default extension added, a picked file's name, a folder's name leading into it, and a file
// that is there replaced only once the user said so.
#include "controls.h"
#include "windowseams.h"

#include "picture/bitmapfile.h"
#include "ui/savefiledialog.h"
#include "ui/windowenvironment.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// The rows of the dialog's list, as shown.
QStringList listedNames(SaveFileDialog &dialog)
{
    const QAbstractItemModel *model = control<QAbstractItemView>(dialog, "listView")->model();
    QStringList names;
    for (int row = 0; row < model->rowCount(); ++row)
        names << model->index(row, 0).data().toString();
    return names;
}

// What a screen reader names a control by: the label it has, else its own name (a list's own
// name is its chosen entry).
QString spokenName(QAccessibleInterface *control)
{
    if (!control)
        return {};
    const auto labels = control->relations(QAccessible::Label);
    return labels.isEmpty() ? control->text(QAccessible::Name) : labels.first().first->text(QAccessible::Name);
}

// Waits until the dialog has listed `folder` whole.
bool waitListed(SaveFileDialog &dialog, const QString &folder)
{
    return QTest::qWaitFor([&] { return dialog.directory() == folder && dialog.listed(); }, ConditionBoundMs);
}

// Runs `steps` on the save dialog once the window's Save has opened it.
void whenDialogOpens(QObject *context, std::function<void(SaveFileDialog &)> steps)
{
    QTimer::singleShot(0, context, [steps] {
        if (auto *dialog = qobject_cast<SaveFileDialog *>(QApplication::activeModalWidget()))
            steps(*dialog);
    });
}

// Runs `steps` on the next modal dialog of type T once it shows.
template<typename T> void whenShown(QObject *context, std::function<void(T &)> steps)
{
    QTimer::singleShot(0, context, [context, steps] {
        auto *shown = qobject_cast<T *>(QApplication::activeModalWidget());
        if (!shown) {
            whenShown<T>(context, steps);
            return;
        }
        steps(*shown);
    });
}

// The answer to a box the dialog asks or tells with, and the box's text.
void answerBox(QObject *context, QMessageBox::StandardButton answer, QString &text)
{
    whenShown<QMessageBox>(context, [answer, &text](QMessageBox &box) {
        text = box.text();
        box.button(answer)->click();
    });
}

} // namespace

class TestSaveDialog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void whatItShows();
    void nameHandedBack_data();
    void nameHandedBack();
    void savedFromTheWindow();
    void newFolder_data();
    void newFolder();

private:
    std::unique_ptr<QTemporaryDir> m_folder;
    QString m_startedIn;
    QString m_opened; // the working folder, as the dialog names it
};

void TestSaveDialog::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    QDir folder(m_folder->path());
    for (const char *name : {"A.BMP", "b.bmp", "notes.txt", "noext", ".hidden.BMP", "sub/inner.BMP", "sub/deeper/x"}) {
        const QString path = folder.filePath(QString::fromLatin1(name));
        QVERIFY(folder.mkpath(QFileInfo(path).path()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // The dialog opens where the program was started from.
    m_startedIn = QDir::currentPath();
    QVERIFY(QDir::setCurrent(folder.path()));
    m_opened = QDir::currentPath();
}

void TestSaveDialog::cleanup()
{
    QDir::setCurrent(m_startedIn);
    m_folder.reset();
}

void TestSaveDialog::whatItShows()
{
    QString title;
    QStringList types;
    int typeChosen = -1;
    QString nameAtOpen;
    bool focusOnName = false;
    QStringList bitmaps, all, inSub, backUp, reached;
    QString picked;
    bool nameLedIn = false;
    const QString sub = QDir(m_opened).filePath(QStringLiteral("sub"));
    QWidget parent;
    QTimer::singleShot(0, &parent, [&] {
        auto *dialog = qobject_cast<SaveFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        title = dialog->windowTitle();
        auto *typeList = control<QComboBox>(*dialog, "fileTypeCombo");
        for (int i = 0; i < typeList->count(); ++i)
            types << typeList->itemText(i);
        typeChosen = typeList->currentIndex();
        auto *name = control<QLineEdit>(*dialog, "fileNameEdit");
        nameAtOpen = name->text();
        focusOnName = QTest::qWaitForWindowActive(dialog) && name->hasFocus();
        if (waitListed(*dialog, m_opened))
            bitmaps = listedNames(*dialog);
        // Every control is reached by Tab, each under the name a screen reader says; Save once
        // there is a name.
        QTest::keyClick(name, Qt::Key_X);
        for (int step = 0; step < 8; ++step) {
            QWidget *focused = QApplication::focusWidget();
            QAccessibleInterface *said = focused ? QAccessible::queryAccessibleInterface(focused) : nullptr;
            reached << spokenName(said);
            QTest::keyClick(focused ? focused : dialog, Qt::Key_Tab);
        }
        name->clear();
        // A click on a file takes its name.
        auto *list = control<QAbstractItemView>(*dialog, "listView");
        const int bRow = int(bitmaps.indexOf(QStringLiteral("b.bmp")));
        if (bRow >= 0) {
            const QRect row = list->visualRect(list->model()->index(bRow, 0));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
            picked = name->text();
        }
        // The second type takes every file.
        typeList->setCurrentIndex(1);
        if (QTest::qWaitFor([&] { return dialog->listed() && listedNames(*dialog).size() > bitmaps.size(); },
                            ConditionBoundMs))
            all = listedNames(*dialog);
        typeList->setCurrentIndex(0);
        // A folder's name typed and Enter lead into it, and the name field is empty again.
        name->setText(QStringLiteral("sub"));
        QTest::keyClick(name, Qt::Key_Return);
        nameLedIn = dialog->isVisible() && name->text().isEmpty();
        if (waitListed(*dialog, sub))
            inSub = listedNames(*dialog);
        // Backspace in the list goes back up.
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Backspace);
        if (waitListed(*dialog, m_opened))
            backUp = listedNames(*dialog);
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    QCOMPARE(WindowDialogs::runSaveDialog(&parent), QString());
    QCOMPARE(title, QStringLiteral("Save As"));
    // "*" takes every name here; "*.*" would hide the names without a dot.
    QCOMPARE(types, (QStringList{QStringLiteral("Bitmap Files (*.BMP)"), QStringLiteral("All Files (*)")}));
    QCOMPARE(typeChosen, 0);
    QCOMPARE(nameAtOpen, QString());
    QVERIFY(focusOnName);
    QCOMPARE(reached,
             (QStringList{QStringLiteral("File name:"), QStringLiteral("Files of type:"), QStringLiteral("Save"),
                          QStringLiteral("Cancel"), QStringLiteral("Look in:"), QStringLiteral("Parent folder"),
                          QStringLiteral("New folder"), QStringLiteral("Folders and files")}));
    // Folders first, then the files of the type, a letter's case aside; hidden ones not at all.
    QCOMPARE(bitmaps, (QStringList{QStringLiteral("sub"), QStringLiteral("A.BMP"), QStringLiteral("b.bmp")}));
    QCOMPARE(picked, QStringLiteral("b.bmp"));
    QCOMPARE(all,
             (QStringList{QStringLiteral("sub"), QStringLiteral("A.BMP"), QStringLiteral("b.bmp"),
                          QStringLiteral("noext"), QStringLiteral("notes.txt")}));
    QVERIFY(nameLedIn);
    QCOMPARE(inSub, (QStringList{QStringLiteral("deeper"), QStringLiteral("inner.BMP")}));
    QCOMPARE(backUp, bitmaps);
}

void TestSaveDialog::nameHandedBack_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("replaceAnswer");  // the answer when asked; 0: not asked
    QTest::addColumn<QString>("handedBack"); // relative to the working folder; empty: nothing

    QTest::newRow("typed without an extension") << "pic" << 0 << "pic.BMP";
    QTest::newRow("typed with another extension") << "pic.png" << 0 << "pic.png";
    QTest::newRow("in a sub-folder") << "sub/pic" << 0 << "sub/pic.BMP";
    QTest::newRow("a file there, replaced") << "A" << int(QMessageBox::Yes) << "A.BMP";
    QTest::newRow("a file there, kept") << "A.BMP" << int(QMessageBox::No) << "";
    QTest::newRow("the other letter case is another file") << "a" << 0 << "a.BMP";
}

void TestSaveDialog::nameHandedBack()
{
    QFETCH(QString, typed);
    QFETCH(int, replaceAnswer);
    QFETCH(QString, handedBack);
    QString asked;
    bool stayedOpen = false;
    QWidget parent;
    QTimer::singleShot(0, &parent, [&] {
        auto *dialog = qobject_cast<SaveFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        auto *name = control<QLineEdit>(*dialog, "fileNameEdit");
        QTest::keyClicks(name, typed);
        if (replaceAnswer)
            answerBox(dialog, QMessageBox::StandardButton(replaceAnswer), asked);
        QTest::keyClick(name, Qt::Key_Return);
        stayedOpen = dialog->isVisible();
        if (stayedOpen)
            dialog->reject();
    });
    const QString chosen = WindowDialogs::runSaveDialog(&parent);
    QCOMPARE(chosen, handedBack.isEmpty() ? QString() : QDir(m_opened).filePath(handedBack));
    QCOMPARE(stayedOpen, handedBack.isEmpty());
    if (replaceAnswer)
        QCOMPARE(asked, QStringLiteral("A.BMP already exists.\nDo you want to replace it?"));
    else
        QCOMPARE(asked, QString());
}

// The window's Save opens this dialog, and the name typed there is where the picture goes.
void TestSaveDialog::savedFromTheWindow()
{
    WindowSeams options;
    QStringList messages;
    answerMessages(options.dialogs, [&messages](const QString &text, const QString &) { messages << text; });
    TestWindow window(options);
    bool opened = false;
    whenDialogOpens(&window, [&opened](SaveFileDialog &dialog) {
        opened = true;
        auto *name = control<QLineEdit>(dialog, "fileNameEdit");
        QTest::keyClicks(name, QStringLiteral("typed"));
        QTest::keyClick(name, Qt::Key_Return);
    });
    window.GSaveBtnClick();
    QVERIFY(opened);
    QCOMPARE(QFileInfo(QDir(m_opened).filePath(QStringLiteral("typed.BMP"))).size(), qint64(BitmapFileBytes));
    QVERIFY(messages.isEmpty());
}

void TestSaveDialog::newFolder_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("told"); // empty: made, and the dialog shows it
    QTest::newRow("a new name") << "made"
                                << "";
    QTest::newRow("a folder of that name is there") << "sub"
                                                    << "The folder sub could not be made: File exists";
}

// The new-folder button makes the folder on the disk and opens it, or says why not.
void TestSaveDialog::newFolder()
{
    QFETCH(QString, name);
    QFETCH(QString, told);
    QString shown;
    QString said;
    QWidget parent;
    whenShown<SaveFileDialog>(&parent, [&](SaveFileDialog &dialog) {
        whenShown<QInputDialog>(&dialog, [&](QInputDialog &ask) {
            ask.setTextValue(name);
            if (!told.isEmpty())
                answerBox(&dialog, QMessageBox::Ok, said);
            ask.accept();
        });
        control<QAbstractButton>(dialog, "newFolderButton")->click();
        const QString expected = told.isEmpty() ? QDir(m_opened).filePath(name) : m_opened;
        if (waitListed(dialog, expected))
            shown = dialog.directory();
        dialog.reject();
    });
    QCOMPARE(WindowDialogs::runSaveDialog(&parent), QString());
    QCOMPARE(said, told);
    QCOMPARE(shown, told.isEmpty() ? QDir(m_opened).filePath(name) : m_opened);
    QVERIFY(QFileInfo(QDir(m_opened).filePath(name)).isDir());
}

QTEST_MAIN(TestSaveDialog)
#include "tst_savedialog.moc"
