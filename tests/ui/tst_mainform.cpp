// SPDX-License-Identifier: MIT
// The main window without a device: its designed controls, the layout switch of automatic
// saving, caption and status texts, a port that cannot be opened, the manual save and its
// extension rule, the save-folder hand-over, and display preparation at start-up.
#include "bounds.h"
#include "controls.h"
#include "receptionfixture.h"
#include "windowrig.h"
#include "windowseams.h"
#include "windowstate.h"

#include "picture/bitmapfile.h"
#include "picture/savepaths.h"
#include "serialline/bitrates.h"
#include "ui/directorylistbox.h"
#include "ui/mainunit.h"
#include "ui/setting.h"
#include "ui/viewerwidget.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFontInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <new>

namespace {

// Message boxes and terminate requests, recorded instead of shown.
struct Recorder
{
    // One entry for a message box that would have opened. Tests compare the whole list, so an
    // unexpected box makes them fail as surely as a missing one.
    QStringList messages; // "text" or "text|detail"
    // Counts the requests without ending the process, so a test can go on and look at the window
    // after a failed start-up.
    int terminateRequests = 0;
    // What the save dialog "returns". A test sets it before calling the save handler; left empty,
    // it stands for a cancelled dialog.
    QString nextSaveName;
    // Filled by the dialog function that manualSave puts in place of the one from quietOptions,
    // because the pause can be seen only while the dialog is open.
    bool pausedDuringDialog = false;
};

// The functions put into the options hold a reference to the recorder, not a copy. The recorder
// must therefore outlive the window that uses them, which is why the tests declare it before the
// window: locals are destroyed in reverse order.
WindowSeams quietOptions(Recorder &recorder)
{
    WindowSeams options;
    answerMessages(options.dialogs, [&recorder](const QString &text, const QString &detail) {
        recorder.messages << (detail.isEmpty() ? text : text + QLatin1Char('|') + detail);
    });
    options.environment.requestTerminate = [&recorder] { ++recorder.terminateRequests; };
    // The name is read when the dialog is asked for, not now, so one window can be given several
    // names in turn.
    options.dialogs.runSaveDialog = [&recorder](QWidget *) { return recorder.nextSaveName; };
    return options;
}

// Paint rectangles a widget receives.
class PaintRecorder : public QObject
{
public:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The type check is what makes the cast to QPaintEvent valid; other events pass
        // unrecorded.
        if (event->type() == QEvent::Paint)
            regions << static_cast<QPaintEvent *>(event)->region();
        // False lets the event go on to the widget. With true the viewer would not paint, and its
        // content could not be checked afterwards.
        return false;
    }
    // One region for a paint event, in the watched widget's own coordinates. Nothing empties the
    // list by itself: a test clears it just before the step it wants to measure.
    QList<QRegion> regions;
};

} // namespace

// Qt Test runs the private slots in the order they are declared here, and startUp relies on being
// the first test. A slot ending in _data fills the table for the slot of the same name, which then
// runs once for a row. Tests that need a window build their own, so ticks, texts and messages do
// not carry over through the controls.
class TestMainForm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void startUp();
    void controls_data();
    void controls();
    void texts_data();
    void texts();
    void bitRateList();
    void tabOrder();
    void autoSaveSwitch();
    void startUpWithManualSaving();
    void statusAndCaption();
    void portOpenFailed();
    void bitRateNotANumber();
    void portToolTips();
    void saveExtensionRule_data();
    void saveExtensionRule();
    void manualSave();
    void folderSeparatorRule_data();
    void folderSeparatorRule();
    void saveFolderHandOver();
    void displayAtStartUp_data();
    void displayAtStartUp();
    void viewerRepaintsOneStrip_data();
    void viewerRepaintsOneStrip();
};

// Qt Test calls this slot by its name, once, before the first test.
void TestMainForm::initTestCase()
{
    // Test mode sends the writable settings and data locations to separate test folders. It has to
    // be on before the first window is built, or a test run could touch the user's own settings.
    QStandardPaths::setTestModeEnabled(true);
    // The display name falls back to this name while nothing else sets one, and startUp and
    // statusAndCaption expect "Lumidex" there.
    QCoreApplication::setApplicationName(QStringLiteral("Lumidex"));
}

// Runs first: nothing has set a status yet in this process.
void TestMainForm::startUp()
{
    Recorder recorder;
    TestWindow window(quietOptions(recorder));
    QCOMPARE(window.windowTitle(), QStringLiteral("Lumidex2"));
    QCOMPARE(window.windowIconText(), QStringLiteral("Lumidex"));
    QCOMPARE(QGuiApplication::applicationDisplayName(), QStringLiteral("Lumidex"));
    QCOMPARE(control<QLabel>(window, "statusPanel")->text(), QString());
    QVERIFY(recorder.messages.isEmpty());
    QCOMPARE(recorder.terminateRequests, 0);

    QVERIFY(!portOpen(window));
    QVERIFY(!receptionOn(window));

    // Fixed size, designed client area, no maximise button.
    QCOMPARE(window.size(), QSize(456, 335));
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    QCOMPARE(window.minimumSize(), window.maximumSize());
    // The design gives the height with the frame, Qt gives it without: 335 for the client area
    // plus 19 for the designed frame makes 354.
    QCOMPARE((window.height() + TMainForm::DesignedFrameHeight), 354);
    QVERIFY(!(window.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(window.windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(window.windowFlags() & Qt::WindowCloseButtonHint);

    // The defaults: pictures folder, COM1, 57600, automatic saving; ticking it ran nothing.
    QCOMPARE(control<QLineEdit>(window, "SaveDirName")->text(), defaultSaveDir());
    QCOMPARE(control<QComboBox>(window, "ComSel")->currentText(), QStringLiteral("COM1"));
    QCOMPARE(control<QComboBox>(window, "BpsSel")->currentText(), QStringLiteral("57600"));
    QVERIFY(control<QCheckBox>(window, "AutoSaveChk")->isChecked());
    QVERIFY(control<QPushButton>(window, "SetDlgBtn")->isEnabled());
    QVERIFY(control<QPushButton>(window, "GSaveBtn")->isHidden());
    QVERIFY(window.frameStoreAllocated());
    QVERIFY(control<QLabel>(window, "progressLabel")->isHidden());
    // The save-folder dialog is built when first asked for, not at start-up.
    QVERIFY(!window.findChild<TSettingDlg *>());
}

// Positions are relative to the window's client area, for the layout with automatic saving on.
// They depend on each other: the status panel starts at 315 and is 20 high, which ends at the
// client height of 335, and it is as wide as the window, 456.
void TestMainForm::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("visible");
    const auto row = [](const char *name, int x, int y, int w, int h, bool enabled, bool visible) {
        QTest::newRow(name) << QString::fromLatin1(name) << QRect(x, y, w, h) << enabled << visible;
    };
    row("Shape1", 17, 17, 334, 254, false, true);
    row("Bevel2", 8, 8, 353, 273, true, true);
    row("mviewer", 24, 24, 320, 240, true, true);
    row("Bevel1", 16, 16, 337, 257, true, true);
    row("StartBtn", 368, 16, 73, 33, true, true);
    row("statusPanel", 0, 315, 456, 20, true, true);
    row("endBtn", 368, 64, 73, 33, false, true);
    row("ComSel", 368, 120, 73, 20, true, true);
    row("SaveDirName", 80, 288, 369, 19, true, true);
    row("BpsSel", 368, 156, 73, 20, true, true);
    row("SetDlgBtn", 8, 284, 65, 25, true, true);
    // The one hidden row: Save gives way to automatic saving and is also disabled until there is a
    // picture.
    row("GSaveBtn", 368, 204, 73, 33, false, false);
    row("AutoSaveChk", 372, 256, 69, 17, true, true);
}

void TestMainForm::controls()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    Recorder recorder;
    TestWindow window(quietOptions(recorder));
    const QWidget *widget = window.findChild<QWidget *>(name);
    QVERIFY(widget);
    // A direct child of the window is required, since geometry() is relative to the parent. Inside
    // another container the same numbers would mean another place.
    QCOMPARE(widget->parentWidget(), &window);
    QCOMPARE(widget->geometry(), geometry);
    QTEST(widget->isEnabled(), "enabled");
    // The window is not shown in this test, so isVisible() would be false for every control.
    // isVisibleTo() tells whether the control would appear if the window were shown.
    QTEST(widget->isVisibleTo(&window), "visible");
}

// For the two lists the expected text is the items joined with commas, so their order is checked
// as well. The last column chooses between the two fonts that texts() knows.
void TestMainForm::texts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("japaneseFont");
    QTest::newRow("StartBtn") << "StartBtn"
                              << "Start" << false;
    QTest::newRow("endBtn") << "endBtn"
                            << "End" << false;
    QTest::newRow("GSaveBtn") << "GSaveBtn"
                              << "Save" << false;
    QTest::newRow("SetDlgBtn") << "SetDlgBtn"
                               << "保存先" << true;
    QTest::newRow("AutoSaveChk") << "AutoSaveChk"
                                 << "自動保存" << true;
    QTest::newRow("statusPanel") << "statusPanel"
                                 << "" << true;
    QTest::newRow("progressLabel") << "progressLabel"
                                   << "" << true;
    QTest::newRow("ComSel") << "ComSel"
                            << "COM1,COM2,COM3,COM4,COM5,COM6,COM7,COM8" << true;
    QTest::newRow("BpsSel") << "BpsSel"
                            << "115200,57600,38400,19200,9600" << true;
    QTest::newRow("SaveDirName") << "SaveDirName" << defaultSaveDir() << true;
}

// The kind of widget decides what counts as its text. The check box is handled with the push
// buttons, as both are QAbstractButton. The folder field must also be read-only and the lists not
// editable, so that neither takes typed text.
void TestMainForm::texts()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(bool, japaneseFont);
    Recorder recorder;
    TestWindow window(quietOptions(recorder));
    QWidget *widget = window.findChild<QWidget *>(name);
    QVERIFY(widget);
    if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
        QCOMPARE(button->text(), text);
    } else if (auto *label = qobject_cast<QLabel *>(widget)) {
        QCOMPARE(label->text(), text);
    } else if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
        QCOMPARE(edit->text(), text);
        QVERIFY(edit->isReadOnly());
    } else if (auto *list = qobject_cast<QComboBox *>(widget)) {
        QStringList items;
        for (int i = 0; i < list->count(); ++i)
            items << list->itemText(i);
        QCOMPARE(items.join(QLatin1Char(',')), text);
        QVERIFY(!list->isEditable());
    }

    // A widget gets its final font when it is polished, normally on first being shown. This window
    // stays hidden, so the polishing is forced before the font is read.
    widget->ensurePolished();
    // QFontInfo describes the font really found on the system, not the one asked for. A missing
    // font that was silently replaced is noticed here.
    const QFontInfo font(widget->font());
    if (japaneseFont) {
        QCOMPARE(font.family(), QStringLiteral("Noto Sans Mono CJK JP"));
        QCOMPARE(font.pixelSize(), 12);
        // The family name alone does not prove that Japanese text can be drawn, so one character
        // from the folder button's caption is looked up in the font.
        QVERIFY(QFontMetrics(widget->font()).inFontUcs4(U'保'));
    } else {
        QCOMPARE(font.pixelSize(), 13);
        QVERIFY(!font.fixedPitch());
    }
}

// The window's list is the one the tools check rates against, in its order: the settings
// keep the index.
void TestMainForm::bitRateList()
{
    Recorder recorder;
    TestWindow window(quietOptions(recorder));
    auto *rates = control<QComboBox>(window, "BpsSel");
    QList<qint32> listed;
    for (int i = 0; i < rates->count(); ++i)
        listed << rates->itemText(i).toInt();
    // Compares values and order together. An item that is not a number would turn into 0 and fail
    // here too.
    QCOMPARE(listed, QList<qint32>(SupportedBitRates.begin(), SupportedBitRates.end()));
    QCOMPARE(rates->currentText().toInt(), DefaultBitRate);
}

// Follows the focus chain from Start until it comes round to Start again; the chain is a ring, so
// the loop ends. Hidden or disabled controls stay in the chain, which is why GSaveBtn is expected
// although automatic saving hides it.
void TestMainForm::tabOrder()
{
    Recorder recorder;
    TestWindow window(quietOptions(recorder));
    QStringList order;
    QWidget *widget = control<QWidget>(window, "StartBtn");
    do {
        // The chain also holds widgets that Tab passes over, such as labels. The policy check
        // leaves them out of the list.
        if (widget->focusPolicy() & Qt::TabFocus)
            order << widget->objectName();
        widget = widget->nextInFocusChain();
    } while (widget != control<QWidget>(window, "StartBtn"));
    // The designed order, then the picture view, which Tab reaches for its menu.
    QCOMPARE(order,
             QStringList({"StartBtn", "endBtn", "ComSel", "BpsSel", "GSaveBtn", "AutoSaveChk", "SetDlgBtn",
                          "SaveDirName", "mviewer"}));
}

// Takes the switch off with a click and on again from code, and checks both layouts. Both ways
// have to give the same result, because the layout follows the change of the tick and not the
// mouse.
void TestMainForm::autoSaveSwitch()
{
    Recorder recorder;
    TestWindow window(quietOptions(recorder));
    window.show();
    // The checks below use isVisible(), which is true only when the window itself is shown.
    QVERIFY(QTest::qWaitForWindowExposed(&window, ConditionBoundMs));
    auto *check = control<QCheckBox>(window, "AutoSaveChk");
    auto *folderButton = control<QPushButton>(window, "SetDlgBtn");
    auto *folder = control<QLineEdit>(window, "SaveDirName");
    auto *save = control<QPushButton>(window, "GSaveBtn");
    auto *panel = control<QLabel>(window, "statusPanel");

    QTest::mouseClick(check, Qt::LeftButton);
    QVERIFY(!check->isChecked());
    QCOMPARE((window.height() + TMainForm::DesignedFrameHeight), 324);
    // The layout without the folder row is 30 lower: 335 becomes 305, and the status panel moves
    // up by the same amount, from 315 to 285.
    QCOMPARE(window.height(), 305);
    // The fixed height must move along with the layout; a limit left at 335 would keep the window
    // from shrinking.
    QCOMPARE(window.minimumHeight(), window.maximumHeight());
    QCOMPARE(panel->geometry(), QRect(0, 285, 456, 20));
    QVERIFY(!folderButton->isVisible() && !folderButton->isEnabled());
    QVERIFY(!folder->isVisible() && !folder->isEnabled());
    QVERIFY(save->isVisible());
    QVERIFY(!save->isEnabled()); // follows the pictures, not the switch
    // The window ends just below the viewer's frame.
    QVERIFY(window.height() - panel->height() >= control<QWidget>(window, "Bevel2")->geometry().bottom());

    // Save is enabled by hand, as it would be after a picture, to show that ticking the box hides
    // it in that state as well.
    save->setEnabled(true);
    check->setChecked(true);
    QCOMPARE((window.height() + TMainForm::DesignedFrameHeight), 354);
    QCOMPARE(window.height(), 335);
    QCOMPARE(panel->geometry(), QRect(0, 315, 456, 20));
    QVERIFY(folderButton->isVisible() && folderButton->isEnabled());
    QVERIFY(folder->isVisible() && folder->isEnabled());
    QVERIFY(!save->isVisible());
    // The save-folder row lies above the status panel.
    QVERIFY(folder->geometry().bottom() < panel->y());

    // No change of the tick, no run: what the user did to the controls meanwhile stays.
    folderButton->setEnabled(false);
    check->setChecked(true);
    QVERIFY(!folderButton->isEnabled());
}

// The stored tick is off from the start, so the lower layout must come from the settings without a
// click. The other values differ from the defaults, so that a control left at its default is
// noticed.
void TestMainForm::startUpWithManualSaving()
{
    Recorder recorder;
    WindowSeams options = quietOptions(recorder);
    SettingsValues settings;
    settings.AutoSave = false;
    // Indexes count from 0: 2 is the third port, COM3, and 4 is the fifth rate, 9600.
    settings.PortIdx = 2;
    settings.BaudRateIdx = 4;
    settings.SaveDir = QStringLiteral("/srv/pictures/");
    options.settings = settings;
    TestWindow window(options);

    QCOMPARE((window.height() + TMainForm::DesignedFrameHeight), 324);
    QCOMPARE(window.height(), 305);
    QVERIFY(control<QPushButton>(window, "GSaveBtn")->isVisibleTo(&window));
    QVERIFY(!control<QPushButton>(window, "GSaveBtn")->isEnabled());
    QVERIFY(!control<QPushButton>(window, "SetDlgBtn")->isVisibleTo(&window));
    QVERIFY(!control<QLineEdit>(window, "SaveDirName")->isVisibleTo(&window));
    QCOMPARE(control<QComboBox>(window, "ComSel")->currentText(), QStringLiteral("COM3"));
    QCOMPARE(control<QComboBox>(window, "BpsSel")->currentText(), QStringLiteral("9600"));
    // The controls hold what was read.
    QCOMPARE(control<QLineEdit>(window, "SaveDirName")->text(), settings.SaveDir);
    // QCOMPARE wants the same type on both sides, hence the conversion to int.
    QCOMPARE(control<QComboBox>(window, "ComSel")->currentIndex(), int(settings.PortIdx));
    QCOMPARE(control<QComboBox>(window, "BpsSel")->currentIndex(), int(settings.BaudRateIdx));
    QCOMPARE(control<QCheckBox>(window, "AutoSaveChk")->isChecked(), settings.AutoSave);
}

// The first argument of SetStatus goes into the caption after "Lumidex2 ", the second into the
// panel. The icon text has to follow the caption.
void TestMainForm::statusAndCaption()
{
    Recorder recorder;
    TestWindow window(quietOptions(recorder));
    auto *panel = control<QLabel>(window, "statusPanel");

    window.SetStatus(QStringLiteral("-受信中-"), QStringLiteral("153612 = 1:2:3:4:5:6:7:8"));
    QCOMPARE(window.windowTitle(), QStringLiteral("Lumidex2 -受信中-"));
    QCOMPARE(window.windowIconText(), QStringLiteral("Lumidex2 -受信中-"));
    // Only the main window's caption changes: no other window gets it appended.
    QCOMPARE(QGuiApplication::applicationDisplayName(), QStringLiteral("Lumidex"));
    QCOMPARE(panel->text(), QStringLiteral("153612 = 1:2:3:4:5:6:7:8"));

    window.SetStatus(QString(), QStringLiteral("受信中止"));
    // With an empty first argument the separating space stays, so the caption differs from the
    // plain "Lumidex2" at start-up.
    QCOMPARE(window.windowTitle(), QStringLiteral("Lumidex2 "));
    QCOMPARE(panel->text(), QStringLiteral("受信中止"));

    // The caption is cut at 255 characters. "Lumidex2 " takes 9 of them, so of the 300 letters 246
    // remain.
    window.SetStatus(QString(300, QLatin1Char('x')), QString());
    QCOMPARE(window.windowTitle().size(), 255);
    QVERIFY(window.windowTitle().startsWith(QStringLiteral("Lumidex2 xxx")));
    QCOMPARE(window.windowIconText(), window.windowTitle());
    QVERIFY(recorder.messages.isEmpty());
}

// A failed open must leave the window as it was before Start: same caption, Start enabled, End
// disabled, port list usable.
void TestMainForm::portOpenFailed()
{
    Recorder recorder;
    TestWindow window(quietOptions(recorder));
    // COM1 is pointed at a path that does not exist, so opening fails whether or not the machine
    // has a serial port.
    assignPort(window, QStringLiteral("COM1"), QStringLiteral("/nonexistent/ttyLumidex"));
    auto *start = control<QPushButton>(window, "StartBtn");

    QTest::mouseClick(start, Qt::LeftButton);
    QCOMPARE(recorder.messages.size(), 1);
    // The designed text, then why (naming the device) and what to do, in the box's own text.
    const QStringList paragraphs = recorder.messages.first().split(QStringLiteral("\n\n"));
    QVERIFY2(paragraphs.size() >= 3 && paragraphs.first() == QStringLiteral("port open failed")
                 && paragraphs.at(1).contains(QStringLiteral("/nonexistent/ttyLumidex")),
             qPrintable(recorder.messages.first()));

    // Nothing changed; Start can be pressed again.
    QCOMPARE(window.windowTitle(), QStringLiteral("Lumidex2"));
    QCOMPARE(control<QLabel>(window, "statusPanel")->text(), QString());
    QVERIFY(!portOpen(window));
    QVERIFY(start->isEnabled());
    QVERIFY(!control<QPushButton>(window, "endBtn")->isEnabled());
    QVERIFY(control<QComboBox>(window, "ComSel")->isEnabled());
    // The second press must fail in the same way and report again, which shows that the first
    // failure left nothing behind that blocks Start.
    QTest::mouseClick(start, Qt::LeftButton);
    QCOMPARE(recorder.messages.size(), 2);
}

// With no rate selected the list's text is empty, and Start has to turn that text into a number.
// The error quotes the text it was given, here nothing between the quotes.
void TestMainForm::bitRateNotANumber()
{
    Recorder recorder;
    WindowSeams options = quietOptions(recorder);
    SettingsValues settings;
    settings.BaudRateIdx = 9; // beyond the list: nothing selected
    options.settings = settings;
    TestWindow window(options);
    QCOMPARE(control<QComboBox>(window, "BpsSel")->currentIndex(), -1);
    window.SetStatus(QStringLiteral("-受信中止-"), QString());
    // The class library's error report: the real box, with a stop icon and the current title.
    QString caption;
    QString text;
    // If the box never opens, the icon keeps this value and the comparison with Critical fails.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // StartBtnClick does not return while the box is open. The check is therefore queued first,
    // and the event loop of the box runs it.
    QTimer::singleShot(0, &window, [&] {
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<QMessageBox *>(QApplication::activeModalWidget()), ConditionBoundMs);
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        caption = box->windowTitle();
        text = box->text();
        icon = box->icon();
        // Closes the box, which lets StartBtnClick return to the test.
        box->accept();
    });
    window.StartBtnClick();
    QCOMPARE(icon, QMessageBox::Critical);
    QCOMPARE(caption, QStringLiteral("Lumidex2 -受信中止-"));
    QCOMPARE(text, QStringLiteral("'' is not a valid integer value"));
    // This box does not go through the replaced message function, so the recorder must stay empty.
    QVERIFY(recorder.messages.isEmpty());
    QVERIFY(!portOpen(window));
}

// COM1 to COM8 stand for /dev/ttyS0 to /dev/ttyS7, one lower in number, until a port is assigned
// to another device.
void TestMainForm::portToolTips()
{
    Recorder recorder;
    TestWindow window(quietOptions(recorder));
    auto *list = control<QComboBox>(window, "ComSel");
    // The first line names the device; what follows says whether it is there.
    const auto device = [list](int index) {
        return list->itemData(index, Qt::ToolTipRole).toString().section(QLatin1Char('\n'), 0, 0);
    };
    QCOMPARE(device(0), QStringLiteral("/dev/ttyS0"));
    QCOMPARE(device(7), QStringLiteral("/dev/ttyS7"));
    // The port is named in lower case on purpose: it must still be found as COM3, index 2, and the
    // other entries must keep their devices.
    assignPort(window, QStringLiteral("com3"), QStringLiteral("/dev/ttyUSB0"));
    QCOMPARE(device(2), QStringLiteral("/dev/ttyUSB0"));
    QCOMPARE(device(0), QStringLiteral("/dev/ttyS0"));
}

// Letter case is ignored when the extension is judged, but the name is kept as typed. A name
// without an extension gets ".BMP"; a different one is refused rather than extended.
void TestMainForm::saveExtensionRule_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("saved"); // empty: refused
    QTest::newRow("BMP") << "/tmp/pic.BMP"
                         << "/tmp/pic.BMP";
    QTest::newRow("bmp in lower case") << "/tmp/pic.bmp"
                                       << "/tmp/pic.bmp";
    QTest::newRow("mixed case") << "/tmp/pic.Bmp"
                                << "/tmp/pic.Bmp";
    QTest::newRow("no extension") << "/tmp/pic"
                                  << "/tmp/pic.BMP";
    // Only the last part of the path counts. Looking for a dot in the whole path would take
    // "b/pic" for an extension and refuse the name.
    QTest::newRow("dot in a folder name only") << "/tmp/a.b/pic"
                                               << "/tmp/a.b/pic.BMP";
    QTest::newRow("other extension") << "/tmp/pic.png"
                                     << "";
    QTest::newRow("BMP before another extension") << "/tmp/pic.BMP.png"
                                                  << "";
    QTest::newRow("longer extension") << "/tmp/pic.BMPX"
                                      << "";
    // A dot at the end counts as an extension that is empty, so this is refused, while "pic"
    // without the dot is completed.
    QTest::newRow("empty extension") << "/tmp/pic."
                                     << "";
    QTest::newRow("the extension alone") << "/tmp/.BMP"
                                         << "/tmp/.BMP";
}

void TestMainForm::saveExtensionRule()
{
    QFETCH(QString, chosen);
    QFETCH(QString, saved);
    const std::optional<QString> path = bitmapSavePath(chosen);
    // A refusal comes back as an optional without a value. It is turned into an empty string here
    // to match the empty column of the table.
    QCOMPARE(path.value_or(QString()), saved);
}

// One window goes through the outcomes of a manual save in turn. The steps build on each other:
// the counts of messages and files include what earlier steps left.
void TestMainForm::manualSave()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    Recorder recorder;
    WindowSeams options = quietOptions(recorder);
    // The dialog function has to look at the window, but it must be handed over before the window
    // exists. The pointer is filled in right after construction, before the first save.
    TestWindow *form = nullptr;
    options.dialogs.runSaveDialog = [&](QWidget *) {
        // Sampled while the dialog would be open; after the handler returns, reception must be
        // running again.
        recorder.pausedDuringDialog = form->reception().paused();
        return recorder.nextSaveName;
    };
    TestWindow window(options);
    form = &window;
    auto *panel = control<QLabel>(window, "statusPanel");

    // Typed without an extension: written with ".BMP".
    recorder.nextSaveName = folder.filePath(QStringLiteral("typed"));
    window.GSaveBtnClick();
    QVERIFY(recorder.pausedDuringDialog);
    QVERIFY(!window.reception().paused());
    QCOMPARE(QFileInfo(folder.filePath(QStringLiteral("typed.BMP"))).size(), qint64(BitmapFileBytes));
    QVERIFY(recorder.messages.isEmpty());

    // Another extension: the message, and nothing written.
    recorder.nextSaveName = folder.filePath(QStringLiteral("other.png"));
    window.GSaveBtnClick();
    QCOMPARE(recorder.messages, QStringList{QStringLiteral("拡張子は .BMP にしてください。")});
    QVERIFY(!QFile::exists(recorder.nextSaveName));
    // Neither the typed name nor that name with ".BMP" added may exist: a refusal does not fall
    // back to another name.
    QVERIFY(!QFile::exists(recorder.nextSaveName + QStringLiteral(".BMP")));

    // Cancelled: nothing at all.
    recorder.nextSaveName.clear();
    window.GSaveBtnClick();
    QCOMPARE(recorder.messages.size(), 1);
    // The one file is typed.BMP from the first step.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files).size(), 1);

    // Over a symbolic link: the link stays, its target takes the picture.
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("real")));
    // The target is relative to the folder that holds the link and does not exist yet, so the save
    // has to create it through the link.
    QVERIFY(QFile::link(QStringLiteral("real/target.BMP"), folder.filePath(QStringLiteral("linked.BMP"))));
    recorder.nextSaveName = folder.filePath(QStringLiteral("linked.BMP"));
    window.GSaveBtnClick();
    QVERIFY(QFileInfo(recorder.nextSaveName).isSymLink());
    QCOMPARE(QFileInfo(folder.filePath(QStringLiteral("real/target.BMP"))).size(), qint64(BitmapFileBytes));
    // Two entries: typed.BMP and the link, which counts as a file. The folder "real" does not
    // count. Hidden files are listed too, so a temporary file left behind would be noticed.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);

    // A failed write shows in the panel only; the caption stays.
    window.SetStatus(QStringLiteral("-受信待ち-"), QStringLiteral("受信待ち"));
    // The folder "missing" does not exist, so the name passes the extension rule and the failure
    // comes from the writing.
    recorder.nextSaveName = folder.filePath(QStringLiteral("missing/pic.BMP"));
    window.GSaveBtnClick();
    QVERIFY(!panel->text().isEmpty());
    QVERIFY(panel->text() != QStringLiteral("受信待ち"));
    QCOMPARE(window.windowTitle(), QStringLiteral("Lumidex2 -受信待ち-"));
    QCOMPARE(recorder.messages.size(), 1);
}

// One "/" is appended unless the text is empty or already ends in one. Nothing else in the text is
// changed.
void TestMainForm::folderSeparatorRule_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("result");
    // Adding a separator here would turn "no folder" into "/", the root.
    QTest::newRow("empty stays empty") << ""
                                       << "";
    QTest::newRow("root stays") << "/"
                                << "/";
    QTest::newRow("folder gets a separator") << "/home/user/Pictures"
                                             << "/home/user/Pictures/";
    QTest::newRow("trailing separator stays") << "/home/user/Pictures/"
                                              << "/home/user/Pictures/";
    QTest::newRow("letter case kept") << "/Media/CAPTURE"
                                      << "/Media/CAPTURE/";
    QTest::newRow("colon is an ordinary character") << "/mnt/c:"
                                                    << "/mnt/c:/";
    QTest::newRow("drive-like text") << "C:"
                                     << "C:/";
    QTest::newRow("Japanese folder name") << "/home/user/画像"
                                          << "/home/user/画像/";
    QTest::newRow("name without any separator") << "pictures"
                                                << "pictures/";
}

void TestMainForm::folderSeparatorRule()
{
    QFETCH(QString, folder);
    QTEST(folderWithSeparator(folder), "result");
    // The same rule on the file system's own bytes.
    QFETCH(QString, result);
    // The second overload works on bytes. The Japanese row matters most here, because its last
    // character takes several bytes in UTF-8.
    QCOMPARE(folderWithSeparator(folder.toUtf8()), result.toUtf8());
}

// Opens the dialog four times. SetDlgBtnClick blocks while the dialog is open, so what the user
// would do is queued first and runs inside the dialog's event loop; the click on OK or Cancel ends
// that loop.
void TestMainForm::saveFolderHandOver()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("Chosen")));
    const QString chosen = folder.filePath(QStringLiteral("Chosen"));

    Recorder recorder;
    TestWindow window(quietOptions(recorder));
    auto *folderText = control<QLineEdit>(window, "SaveDirName");
    const QString before = folderText->text();

    // OK on a folder: it comes back with a separator appended. The dialog is the modal
    // window that the folder button opens.
    QString handedIn;
    TSettingDlg *opened = nullptr;
    QTimer::singleShot(0, &window, [&] {
        opened = qobject_cast<TSettingDlg *>(QApplication::activeModalWidget());
        QVERIFY(opened);
        // Read before navigating, to show that the dialog starts from the folder text in the
        // window.
        handedIn = opened->SaveDirPath;
        control<DirectoryListBox>(*opened, "DirectoryListBox1")->setDirectory(chosen);
        control<QPushButton>(*opened, "OKBtn")->click();
    });
    window.SetDlgBtnClick();
    // A failed check inside the queued function leaves only that function. The test itself has to
    // stop here before the pointer is used.
    QVERIFY(opened);
    QCOMPARE(handedIn, before);
    QCOMPARE(folderText->text(), chosen + QLatin1Char('/'));
    // The later steps keep using this object, which relies on the window keeping the dialog after
    // it closes.
    TSettingDlg &dialog = *opened;

    // Cancel after navigating: the folder text stays. The same dialog opens again.
    QTimer::singleShot(0, &dialog, [&] {
        QCOMPARE(QApplication::activeModalWidget(), &dialog);
        control<DirectoryListBox>(dialog, "DirectoryListBox1")->setDirectory(folder.path());
        control<QPushButton>(dialog, "CancelBtn")->click();
    });
    window.SetDlgBtnClick();
    // The last folder chosen was the parent, so an unchanged text proves that Cancel threw the
    // choice away.
    QCOMPARE(folderText->text(), chosen + QLatin1Char('/'));

    // OK on the root gives the root, without a second separator.
    QTimer::singleShot(0, &dialog, [&] {
        control<DirectoryListBox>(dialog, "DirectoryListBox1")->setDirectory(QStringLiteral("/"));
        control<QPushButton>(dialog, "OKBtn")->click();
    });
    window.SetDlgBtnClick();
    QCOMPARE(folderText->text(), QStringLiteral("/"));

    // OK on a folder whose name holds a line break: refused with the reason, the folder text
    // stays.
    const QString broken = folder.filePath(QStringLiteral("Line\nBreak"));
    // A line break is allowed in a Linux folder name, so such a folder can really be chosen.
    QVERIFY(QDir().mkdir(broken));
    QTimer::singleShot(0, &dialog, [&] {
        control<DirectoryListBox>(dialog, "DirectoryListBox1")->setDirectory(broken);
        control<QPushButton>(dialog, "OKBtn")->click();
    });
    window.SetDlgBtnClick();
    QCOMPARE(folderText->text(), QStringLiteral("/"));
    QCOMPARE(recorder.messages,
             QStringList{QStringLiteral("The name of the folder “%1” holds a line break, so Lumidex could not "
                                        "remember it. Choose another folder, or rename this one.")
                             .arg(broken)});
}

// The first column is the number of palette colours, 0 for a display without a palette. Too few
// colours and a failed allocation each lead to one message; the last column tells whether the grid
// is drawn in colours other than the plain RGB ones.
void TestMainForm::displayAtStartUp_data()
{
    QTest::addColumn<int>("paletteSize");
    QTest::addColumn<bool>("noMemory");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<bool>("paletteDevice");
    QTest::newRow("direct colour") << 0 << false << QStringList() << false;
    QTest::newRow("palette display") << 256 << false << QStringList() << true;
    QTest::newRow("16 colours") << 16 << false << QStringList{TooFewColoursMessage} << false;
    // The palette has enough colours here, so the failed allocation is the sole reason for the
    // message.
    QTest::newRow("no memory") << 256 << true << QStringList{NoMemoryMessage} << true;
}

void TestMainForm::displayAtStartUp()
{
    QFETCH(int, paletteSize);
    QFETCH(bool, noMemory);
    QFETCH(QStringList, messages);
    Recorder recorder;
    WindowSeams options = quietOptions(recorder);
    options.environment.paletteSize = [paletteSize](const QWidget &) { return paletteSize; };
    if (noMemory)
        options.environment.allocatePaletteDescription = []() -> QList<QRgb> { throw std::bad_alloc(); };
    TestWindow window(options);
    QCOMPARE(recorder.messages, messages);
    // A message and a terminate request belong together: one of each, or none.
    QCOMPARE(recorder.terminateRequests, int(messages.size()));
    QCOMPARE(recorder.terminateRequests > 0, !messages.isEmpty());
    // Without a palette display the grid is in RGB colours: cell (1, 2) is (16, 32, 128).
    QTEST(control<ViewerWidget>(window, "mviewer")->image()->pixel(31, 16) != qRgb(16, 32, 128), "paletteDevice");
    // Start-up goes on to its end whatever failed.
    QVERIFY(window.frameStoreAllocated());
    QCOMPARE(viewerPicture(window).size(), QSize(320, 240));
}

// The viewer sits at (24, 24) in the window, so row r lies at y = 24 + r, and row 239 at 263.
// These rectangles are built from two corners, both included, hence x from 24 to 343 for 320
// pixels.
void TestMainForm::viewerRepaintsOneStrip_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QRect>("strip"); // in the main window's client area

    QTest::newRow("row 0: top") << 0 << QRect(QPoint(24, 24), QPoint(343, 24));
    QTest::newRow("row 1") << 1 << QRect(QPoint(24, 25), QPoint(343, 25));
    QTest::newRow("row 100") << 100 << QRect(QPoint(24, 124), QPoint(343, 124));
    QTest::newRow("row 239: bottom") << 239 << QRect(QPoint(24, 263), QPoint(343, 263));
}

// A received line should repaint its own strip and not the whole viewer. The test brings the
// picture up to the line before, forgets the paints so far, sends one more line and looks at the
// single paint that follows.
void TestMainForm::viewerRepaintsOneStrip()
{
    QFETCH(int, row);
    QFETCH(QRect, strip);
    WindowRig rig;
    openWindow(rig, rig.folder.path());
    TestWindow &window = *rig.window;
    auto *viewer = control<ViewerWidget>(window, "mviewer");
    PaintRecorder paints;
    viewer->installEventFilter(&paints);

    // The rows above come first, black; the line under test is white. One line more than the
    // viewer has is announced, so that the picture is still under way after it.
    QTest::mouseClick(control<QPushButton>(window, "StartBtn"), Qt::LeftButton);
    QVERIFY(rig.device.send(Stream::greeting()));
    QVERIFY(rig.device.receive("OK\r"));
    // For row 0 the block of black lines is empty and the header goes out alone.
    QVERIFY(rig.device.send(Stream::header(Stream::totalFor(PictureHeight + 1)) + QByteArray(row * LineBytes, '\0')));
    QTRY_COMPARE_WITH_TIMEOUT(linesReceived(window), qint64(row), ConditionBoundMs);
    // The lines may be counted before their paints have arrived. The short wait lets those come
    // in, so that clearing the list removes them and they are not taken for the paint under test.
    QTest::qWait(50);
    paints.regions.clear();

    QVERIFY(rig.device.send(QByteArray(LineBytes, char(0xFF))));
    QTRY_VERIFY_WITH_TIMEOUT(!paints.regions.isEmpty(), ConditionBoundMs);
    QCOMPARE(paints.regions.size(), 1);
    QCOMPARE(paints.regions.first(), QRegion(0, row, 320, 1));
    // Right and bottom edges exclusive: 24 .. 344 by 24 + row .. 25 + row.
    const QRect painted = paints.regions.first().boundingRect();
    // The recorded region is in the viewer's coordinates; mapTo moves it into the window's, in
    // which the table is written.
    QCOMPARE(QRect(viewer->mapTo(&window, painted.topLeft()), painted.size()), strip);
    QCOMPARE(strip.left() + strip.width(), 344);
    // The right strip alone is not enough: the white line must also have reached the picture at
    // that row.
    QCOMPARE(viewerPicture(window).pixel(5, row), qRgb(255, 255, 255));
}

// Supplies main() with a QApplication, which must exist before a widget is built.
QTEST_MAIN(TestMainForm)
#include "tst_mainform.moc"
