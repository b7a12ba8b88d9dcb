// SPDX-License-Identifier: MIT
// The port list and the serial devices present: each port name's tooltip and popup text, the
// menu (by mouse and keyboard) that assigns a device or a typed path to a port name and the
// settings file it is remembered in, the list's accessible name, a first run with one adapter,
// a legacy port without a UART, the message of a Start whose device is not there, and changes
// that reach the settings file while the window runs, beside another window's.
#include "bounds.h"
#include "cannotrun.h"
#include "controls.h"
#include "files.h"
#include "owndevices.h"
#include "pseudoterminal.h"
#include "serialdevicelist.h"
#include "windowseams.h"
#include "windowstate.h"

#include "ui/directorylistbox.h"
#include "ui/mainunit.h"
#include "ui/portcombobox.h"
#include "ui/setting.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <grp.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Rig
{
    QTemporaryDir folder;
    QStringList messages; // "text|detail"
    // Shared with the window, so a test can plug devices in or out after the window has been built
    // by changing this list.
    std::shared_ptr<FakeSerialDevices> devices = std::make_shared<FakeSerialDevices>();
    QString typedPath; // what the user types for "Other device…"; empty: cancelled

    [[nodiscard]] WindowSeams options()
    {
        WindowSeams options;
        answerMessages(options.dialogs, [this](const QString &text, const QString &detail) {
            messages << text + QLatin1Char('|') + detail;
        });
        options.environment.serialDevices = [devices = devices] {
            return std::shared_ptr<const SerialDeviceLister>(devices);
        };
        return options;
    }

    // Wires the "Other device…" prompt of the window's port list.
    void answerPrompts(TMainForm &window)
    {
        // Needs the finished window, so it is called after construction. The path is read each
        // time the prompt is asked for, which lets a test set `typedPath` before or after this
        // call.
        window.findChild<PortComboBox *>(QStringLiteral("ComSel"))->setDevicePathPrompt([this](const QString &) {
            return typedPath;
        });
    }
};

// The tooltip of one row. Rows count from zero, so COM1 is 0 and COM3 is 2.
QString toolTip(QComboBox *ports, int index)
{
    return ports->itemData(index, Qt::ToolTipRole).toString();
}

// Right-clicks the port list as the window system reports it, and returns the open menu.
QMenu *openPortMenu(QComboBox *ports)
{
    // The event is delivered directly and handled before sendEvent() returns, so the menu can be
    // looked up at once without waiting. The result is null when no popup opened or the popup is
    // not a menu.
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(10, 10), ports->mapToGlobal(QPoint(10, 10)));
    QCoreApplication::sendEvent(ports, &click);
    return qobject_cast<QMenu *>(QApplication::activePopupWidget());
}

// The entries of the menu's "Assign device" submenu, separators left out.
QList<QAction *> assignEntries(QMenu *menu)
{
    QList<QAction *> entries;
    for (QAction *action : menu->actions()) {
        if (action->text() == QStringLiteral("Assign device") && action->menu()) {
            for (QAction *entry : action->menu()->actions())
                if (!entry->isSeparator())
                    entries << entry;
        }
    }
    return entries;
}

// Looks only at the last entry, so a result that is not null also shows that the entry stands at
// the end, after the devices. Null when the submenu is missing or ends in something else.
QAction *otherDeviceEntry(QMenu *menu)
{
    const QList<QAction *> entries = assignEntries(menu);
    return entries.isEmpty() || entries.last()->text() != QStringLiteral("Other device…") ? nullptr : entries.last();
}

// The device label has a role of its own beside the row's text, which is how the closed list can
// go on showing just the port name.
QString popupText(QComboBox *ports, int index)
{
    return ports->itemData(index, PortComboBox::DeviceLabelRole).toString();
}

} // namespace

class TestPortDevices : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void toolTips_data();
    void toolTips();
    void toolTipsFollowPlugging();
    void popupShowsDevices();
    void assignMenuWritesPorts_data();
    void assignMenuWritesPorts();
    void menuWithoutDevices();
    void otherDevice_data();
    void otherDevice();
    void menuFromKeyboard_data();
    void menuFromKeyboard();
    void accessibleName();
    void firstRun_data();
    void firstRun();
    void firstRunAdapterPluggedAfterLaunch();
    void legacyPortWithoutUart();
    void startFailureNamesDevicesPresent_data();
    void startFailureNamesDevicesPresent();
    void adapterWithoutPortIsShown();
    void startOutsideGroup_data();
    void startOutsideGroup();
    void changesReachTheFileWhileTheWindowRuns_data();
    void changesReachTheFileWhileTheWindowRuns();
};

void TestPortDevices::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

// Each row gives the device assigned to COM3 and the tooltip due: the first line repeats the name
// as assigned, the second says what was found. A listed device is recognised by its stable name as
// well as by its path, and details that are not known are left out.
void TestPortDevices::toolTips_data()
{
    QTest::addColumn<QString>("device"); // "FILE": a file that exists but is no listed device
    QTest::addColumn<QString>("expected");

    const QString stable = ftdiAdapter().stablePath;
    QTest::newRow("present, by its stable name")
        << stable << stable + QStringLiteral("\npresent: FT232R USB UART, FTDI, serial A10K5XYZ");
    QTest::newRow("present, by its path")
        << QStringLiteral("/dev/ttyUSB1")
        << QStringLiteral("/dev/ttyUSB1\npresent: CP2102 USB to UART Bridge Controller, Silicon Labs, serial 0001");
    QTest::newRow("present, nothing known of it")
        << QStringLiteral("/dev/ttyS0") << QStringLiteral("/dev/ttyS0\npresent");
    QTest::newRow("there, not listed") << QStringLiteral("FILE")
                                       << QStringLiteral("FILE\nthere, but not listed as a serial device");
    QTest::newRow("not present") << QStringLiteral("/dev/lumidex-unplugged")
                                 << QStringLiteral("/dev/lumidex-unplugged\nnot present");
    QTest::newRow("a legacy port without a UART")
        << QStringLiteral("/dev/ttyS5") << QStringLiteral("/dev/ttyS5\nthere, but the system found no UART behind it");
}

void TestPortDevices::toolTips()
{
    QFETCH(QString, device);
    QFETCH(QString, expected);
    Rig rig;
    QVERIFY(rig.folder.isValid());
    // The temporary folder gets its name at run time, so the data row can only hold a marker. It
    // is replaced by the real path in the device and in the expected text.
    if (device == QLatin1String("FILE")) {
        device = rig.folder.filePath(QStringLiteral("ttyLumidex"));
        QVERIFY(writeFile(device, {}));
        expected.replace(QStringLiteral("FILE"), device);
    }
    // The same devices serve each row; what varies is the name that COM3 is given.
    rig.devices->devices = {ftdiAdapter(), cp210xAdapter(), boardPort()};
    rig.devices->withoutUart = {QStringLiteral("/dev/ttyS5")};
    TestWindow window(rig.options());
    assignPort(window, QStringLiteral("COM3"), device);
    auto *ports = control<QComboBox>(window, "ComSel");

    QCOMPARE(toolTip(ports, 2), expected);
    // The closed list shows the tooltip of the port chosen.
    ports->setCurrentIndex(2);
    // Choosing the row must carry its text over to the combo box itself, which is what the user
    // points at while the list is closed.
    QCOMPARE(ports->toolTip(), expected);
}

// Starts with the device missing and adds it while the window is up.
void TestPortDevices::toolTipsFollowPlugging()
{
    Rig rig;
    TestWindow window(rig.options());
    assignPort(window, QStringLiteral("COM1"), ftdiAdapter().stablePath);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, ConditionBoundMs));
    auto *ports = control<QComboBox>(window, "ComSel");
    QCOMPARE(toolTip(ports, 0), ftdiAdapter().stablePath + QStringLiteral("\nnot present"));

    // Plugged in: opening the list shows it present.
    rig.devices->devices = {ftdiAdapter()};
    // Changing the list of devices tells the window nothing; opening the list makes it look again.
    ports->showPopup();
    QCOMPARE(toolTip(ports, 0),
             ftdiAdapter().stablePath + QStringLiteral("\npresent: FT232R USB UART, FTDI, serial A10K5XYZ"));
    ports->hidePopup();
}

// Each row covers one state: listed without a description, no UART, listed with a description,
// there but not listed, and not present. COM1 and COM2 keep their default devices; the next three
// ports are assigned.
void TestPortDevices::popupShowsDevices()
{
    Rig rig;
    PseudoTerminal terminal;
    QVERIFY(terminal.isOpen());
    rig.devices->devices = {ftdiAdapter(), boardPort()};
    rig.devices->withoutUart = {QStringLiteral("/dev/ttyS1")};
    TestWindow window(rig.options());
    assignPort(window, QStringLiteral("COM3"), ftdiAdapter().stablePath);
    // A pseudo-terminal exists on the system but is not in the list of devices, so its label is
    // the bare path with no remark.
    assignPort(window, QStringLiteral("COM4"), terminal.slavePath());
    assignPort(window, QStringLiteral("COM5"), QStringLiteral("/dev/lumidex-unplugged"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, ConditionBoundMs));
    auto *ports = control<QComboBox>(window, "ComSel");
    ports->showPopup();
    // The popup may come up with a delay, and its width is only worth measuring once it shows.
    QTRY_VERIFY_WITH_TIMEOUT(ports->view()->isVisible(), ConditionBoundMs);

    // Beside each name, the device and whether it is there.
    QCOMPARE(popupText(ports, 0), QStringLiteral("/dev/ttyS0"));
    QCOMPARE(popupText(ports, 1), QStringLiteral("/dev/ttyS1 (no UART)"));
    QCOMPARE(popupText(ports, 2), QStringLiteral("FT232R USB UART (ttyUSB0)"));
    QCOMPARE(popupText(ports, 3), terminal.slavePath());
    QCOMPARE(popupText(ports, 4), QStringLiteral("/dev/lumidex-unplugged (not present)"));
    // The rows are wide enough for it; the closed list keeps its designed name and width.
    const QFontMetrics metrics(ports->view()->font());
    // Measured in the popup's own font with the name and the longest device label side by side, so
    // the check holds whatever font the machine has.
    QVERIFY2(ports->view()->width() >= metrics.horizontalAdvance(QStringLiteral("COM3  FT232R USB UART (ttyUSB0)")),
             qPrintable(QString::number(ports->view()->width())));
    QCOMPARE(ports->width(), 73);
    QCOMPARE(ports->currentText(), QStringLiteral("COM1"));
    QVERIFY(window.window()->grab().save(QStringLiteral(LUMIDEX_BIN_DIR "/port-window.png")));
    QVERIFY(ports->view()->window()->grab().save(QStringLiteral(LUMIDEX_BIN_DIR "/port-popup.png")));
    ports->hidePopup();
}

// Each row gives the settings file before and after, byte for byte: CRLF line ends, comments,
// blanks around the equals sign and foreign sections must come through unchanged. PortIdx=1 makes
// COM2 the port chosen, so only the COM2 line may differ.
void TestPortDevices::assignMenuWritesPorts_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<int>("choice"); // entry of the menu: the devices by path
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QByteArray>("after");

    const QByteArray settings =
        "; mine\r\n[File]\r\nSaveDir=/srv/pictures/\r\n[Serial]\r\nPortIdx=1\r\nBaudRateIdx=0\r\n"
        "[Flags]\r\nAutoSave=1\r\n";
    const QString stable = cp210xAdapter().stablePath;
    QTest::newRow("the stable name, beside a mapping of the user's own")
        << settings + "[Ports]\r\nCOM1 = /dev/handmade ; kept\r\n"
        << 1 << stable << settings + "[Ports]\r\nCOM1 = /dev/handmade ; kept\r\nCOM2=" + stable.toUtf8() + "\r\n";
    // The line is changed in place, and the section after it stays where it was.
    QTest::newRow("replacing the port's mapping where it stands")
        << settings + "[Ports]\r\nCOM2=/dev/ttyUSB9\r\n[Other]\r\nx=1\r\n"
        << 1 << stable << settings + "[Ports]\r\nCOM2=" + stable.toUtf8() + "\r\n[Other]\r\nx=1\r\n";
    // There is no [Ports] section yet, so one is added at the end after a blank line. Choice 2 is
    // the board's port, which has no stable name, so its path is stored.
    QTest::newRow("the path where there is no stable name, in a new section")
        << settings << 2 << QStringLiteral("/dev/ttyS0") << settings + "\r\n[Ports]\r\nCOM2=/dev/ttyS0\r\n";
}

void TestPortDevices::assignMenuWritesPorts()
{
    QFETCH(QByteArray, before);
    QFETCH(int, choice);
    QFETCH(QString, stored);
    QFETCH(QByteArray, after);

    Rig rig;
    QVERIFY(rig.folder.isValid());
    const QString path = rig.folder.filePath(QStringLiteral("LUMIDEX.INI"));
    QVERIFY(writeFile(path, before));
    // The order fixes what `choice` means in the data: 0 and 1 are the two USB adapters, 2 is the
    // board's port.
    rig.devices->devices = {ftdiAdapter(), cp210xAdapter(), boardPort()};
    WindowSeams options = rig.options();
    options.settingsPath = QFile::encodeName(path);
    {
        // The block ends the window's life before the file is compared, because the window writes
        // its settings on the way out.
        TestWindow window(options);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, ConditionBoundMs));
        auto *ports = control<QComboBox>(window, "ComSel");
        QCOMPARE(ports->currentText(), QStringLiteral("COM2"));

        QMenu *menu = openPortMenu(ports);
        QVERIFY(menu);
        const QList<QAction *> entries = assignEntries(menu);
        QStringList texts;
        for (const QAction *entry : entries)
            texts << entry->text();
        QCOMPARE(texts,
                 (QStringList{QStringLiteral("FT232R USB UART, FTDI, serial A10K5XYZ (/dev/ttyUSB0)"),
                              QStringLiteral("CP2102 USB to UART Bridge Controller, Silicon Labs, serial 0001 "
                                             "(/dev/ttyUSB1)"),
                              QStringLiteral("/dev/ttyS0"), QStringLiteral("Other device…")}));
        // Triggering the action has the effect of choosing the entry; the menu itself stays open
        // until it is closed on the next line.
        entries.at(choice)->trigger();
        menu->close();

        QCOMPARE(portDeviceShown(window, QStringLiteral("COM2")), stored);
        // The tooltip's first line is the device, the second its state. Row 1 is COM2.
        QCOMPARE(toolTip(ports, 1).section(QLatin1Char('\n'), 0, 0), stored);
        QVERIFY(toolTip(ports, 1).contains(QLatin1String("present")));
        // The menu marks the device the port stands for.
        QMenu *again = openPortMenu(ports);
        QVERIFY(again);
        QVERIFY(assignEntries(again).at(choice)->isChecked());
        // The mark sits on the chosen device alone. The data never chooses entry 0, so that one
        // must be unmarked.
        QCOMPARE(assignEntries(again).at(0)->isChecked(), choice == 0);
        // Closed before the file is read, still inside the window's lifetime: at this point the
        // assignment is known to the window but not to the file.
        again->close();
        // Written with the other settings at the end, not before.
        QCOMPARE(readFile(path), before);
    }
    QCOMPARE(readFile(path), after);
    QVERIFY(rig.messages.isEmpty());
}

// With nothing plugged in, the submenu still opens and says so, in an entry that cannot be chosen.
void TestPortDevices::menuWithoutDevices()
{
    Rig rig;
    TestWindow window(rig.options());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, ConditionBoundMs));
    QMenu *menu = openPortMenu(control<QComboBox>(window, "ComSel"));
    QVERIFY(menu);
    const QList<QAction *> entries = assignEntries(menu);
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries.first()->text(), QStringLiteral("No serial device found"));
    QVERIFY(!entries.first()->isEnabled());
    // A device the system does not list can still be named.
    QCOMPARE(entries.last(), otherDeviceEntry(menu));
    QVERIFY(entries.last()->isEnabled());
    menu->close();
}

void TestPortDevices::otherDevice_data()
{
    QTest::addColumn<QString>("typed");   // PTY: the pseudo-terminal; LINK: a link to it; FILE: a plain file
    QTest::addColumn<QString>("refusal"); // the message; empty: taken

    QTest::newRow("a pseudo-terminal") << QStringLiteral("PTY") << QString();
    QTest::newRow("a link to one, with blanks around") << QStringLiteral(" LINK ") << QString();
    QTest::newRow("a plain file") << QStringLiteral("FILE")
                                  << QStringLiteral("FILE is not a character device, so it cannot be a serial port.");
    QTest::newRow("nothing there") << QStringLiteral("/dev/lumidex-none")
                                   << QStringLiteral("/dev/lumidex-none: no such device.");
    // Such a name could not be kept in the settings: it is refused when given, not used.
    QTest::newRow("a link whose name holds a line break")
        << QStringLiteral("BROKEN")
        << QStringLiteral("The device name “BROKEN” holds a line break, so Lumidex could not remember it. Give a "
                          "name without one (a link to the device, say).");
    QTest::newRow("cancelled") << QString() << QString();
}

void TestPortDevices::otherDevice()
{
    QFETCH(QString, typed);
    QFETCH(QString, refusal);
    Rig rig;
    QVERIFY(rig.folder.isValid());
    PseudoTerminal terminal;
    QVERIFY(terminal.isOpen());
    const QString link = rig.folder.filePath(QStringLiteral("rfcomm0"));
    QVERIFY(QFile::link(terminal.slavePath(), link));
    const QString brokenLink = rig.folder.filePath(QStringLiteral("rf\ncomm0"));
    QVERIFY(QFile::link(terminal.slavePath(), brokenLink));
    const QString file = rig.folder.filePath(QStringLiteral("notes"));
    QVERIFY(writeFile(file, "x"));
    typed.replace(QStringLiteral("PTY"), terminal.slavePath())
        .replace(QStringLiteral("LINK"), link)
        .replace(QStringLiteral("FILE"), file)
        .replace(QStringLiteral("BROKEN"), brokenLink);
    refusal.replace(QStringLiteral("FILE"), file).replace(QStringLiteral("BROKEN"), brokenLink);
    rig.typedPath = typed;
    const QString iniPath = rig.folder.filePath(QStringLiteral("LUMIDEX.INI"));
    QVERIFY(writeFile(iniPath, "[Serial]\nPortIdx=2\n"));
    WindowSeams options = rig.options();
    options.settingsPath = QFile::encodeName(iniPath);
    {
        TestWindow window(options);
        rig.answerPrompts(window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, ConditionBoundMs));
        auto *ports = control<QComboBox>(window, "ComSel");
        QMenu *menu = openPortMenu(ports);
        QVERIFY(menu);
        QAction *other = otherDeviceEntry(menu);
        QVERIFY(other);
        other->trigger();
        menu->close();

        const QString taken = refusal.isEmpty() ? typed.trimmed() : QString();
        QCOMPARE(portDeviceShown(window, QStringLiteral("COM3")),
                 taken.isEmpty() ? QStringLiteral("/dev/ttyS2") : taken);
        QCOMPARE(rig.messages, refusal.isEmpty() ? QStringList{} : QStringList{refusal + QLatin1Char('|')});
        if (!taken.isEmpty()) {
            // Start receives from it.
            QTest::mouseClick(control<QPushButton>(window, "StartBtn"), Qt::LeftButton);
            QVERIFY(portOpen(window));
            QCOMPARE(popupText(ports, 2), taken);
            QTest::mouseClick(control<QPushButton>(window, "endBtn"), Qt::LeftButton);
        }
    }
    const QByteArray stored = readFile(iniPath);
    QCOMPARE(stored.contains("[Ports]"), refusal.isEmpty() && !typed.isEmpty());
    if (refusal.isEmpty() && !typed.isEmpty())
        QVERIFY2(stored.contains("\nCOM3=" + QFile::encodeName(typed.trimmed()) + "\n"), stored.constData());
}

// Key and modifier are kept as integers and turned back into Qt's types where the key is sent.
void TestPortDevices::menuFromKeyboard_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Menu key") << int(Qt::Key_Menu) << int(Qt::NoModifier);
    QTest::newRow("Shift+F10") << int(Qt::Key_F10) << int(Qt::ShiftModifier);
}

void TestPortDevices::menuFromKeyboard()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    Rig rig;
    rig.devices->devices = {ftdiAdapter()};
    TestWindow window(rig.options());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, ConditionBoundMs));
    auto *ports = control<QComboBox>(window, "ComSel");
    ports->setFocus();
    QTest::keyClick(ports, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // Ready for the arrow keys: "Assign device" is active in the menu below the list, and its
    // devices are open beside it, taking the keys.
    auto *devices = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    QVERIFY(devices);
    QCOMPARE(devices->menuAction()->text(), QStringLiteral("Assign device"));
    auto *menu = qobject_cast<QMenu *>(devices->parentWidget());
    QVERIFY(menu && menu->isVisible());
    QCOMPARE(menu->activeAction(), devices->menuAction());
    QVERIFY(menu->geometry().top() >= ports->mapToGlobal(QPoint(0, ports->height())).y() - 1);
    // A window system that also sends a menu request for the key opens no second menu.
    QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(), ports->mapToGlobal(QPoint()));
    QCoreApplication::sendEvent(ports, &request);
    QCOMPARE(window.findChildren<QMenu *>(QString(), Qt::FindDirectChildrenOnly).size(), 0);
    QCOMPARE(ports->findChildren<QMenu *>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
    // On by the arrow keys to "Other device…", past the adapter and the separator.
    bool asked = false;
    window.findChild<PortComboBox *>(QStringLiteral("ComSel"))->setDevicePathPrompt([&asked](const QString &) {
        asked = true;
        return QString();
    });
    for (const Qt::Key step : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Return}) {
        QWidget *popup = QApplication::activePopupWidget();
        QVERIFY(popup);
        QTest::keyClick(popup, step);
    }
    QVERIFY(asked);
    QVERIFY(!QApplication::activePopupWidget());
}

// What a screen reader is told: the role, a fixed name and the chosen port as the value, so that
// the name does not change with the choice.
void TestPortDevices::accessibleName()
{
    Rig rig;
    TestWindow window(rig.options());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, ConditionBoundMs));
    auto *ports = control<QComboBox>(window, "ComSel");
    ports->setCurrentIndex(2);
    // The interface is kept by Qt's accessibility cache and must not be deleted here.
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(ports);
    QVERIFY(face);
    QCOMPARE(face->role(), QAccessible::ComboBox);
    QCOMPARE(face->text(QAccessible::Name), QStringLiteral("Port"));
    QCOMPARE(face->text(QAccessible::Value), QStringLiteral("COM3"));
    QVERIFY(face->state().expandable);
    // Its popup list is there for a screen reader, as a stock combo box's.
    QCOMPARE(face->childCount(), 1);
    QCOMPARE(face->child(0)->object(), ports->view());
}

void TestPortDevices::firstRun_data()
{
    QTest::addColumn<bool>("settingsExist");
    QTest::addColumn<int>("adapters");
    QTest::addColumn<bool>("legacyLine"); // the machine's first legacy port, /dev/ttyS0, opens
    QTest::newRow("first run, one adapter") << false << 1 << false;
    QTest::newRow("first run, two adapters") << false << 2 << false;
    QTest::newRow("first run, two adapters and a legacy line") << false << 2 << true;
    QTest::newRow("first run, no adapter") << false << 0 << false;
    QTest::newRow("first run, no adapter, a legacy line") << false << 0 << true;
    QTest::newRow("settings of an earlier run, one adapter, a legacy line") << true << 1 << true;
}

void TestPortDevices::firstRun()
{
    QFETCH(bool, settingsExist);
    QFETCH(int, adapters);
    QFETCH(bool, legacyLine);
    const bool taken = !settingsExist && adapters == 1;
    // Start then opens COM1's own device, /dev/ttyS0: the row runs again in a child with a
    // /dev of its own, where the test plays that port or leaves it out.
    if (!taken && !inOwnDevices()) {
        if (QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty())
            CANNOT_RUN("needs unshare (util-linux) for a /dev of the test's own");
        const QStringList command =
            withOwnDevices({QCoreApplication::applicationFilePath(),
                            QStringLiteral("firstRun:") + QLatin1String(QTest::currentDataTag())});
        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(command.first(), command.mid(1));
        QVERIFY(child.waitForFinished(ConditionBoundMs));
        const QByteArray said = child.readAll();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, said.constData());
        QVERIFY2(said.contains("PASS   : TestPortDevices::firstRun("), said.constData());
        return;
    }
    PseudoTerminal legacy;
    if (legacyLine) {
        QVERIFY(legacy.isOpen());
        QVERIFY(QFile::link(legacy.slavePath(), QStringLiteral("/dev/ttyS0")));
    }
    Rig rig;
    QVERIFY(rig.folder.isValid());
    PseudoTerminal first, second;
    QVERIFY(first.isOpen() && second.isOpen());
    // The adapter is a pseudo-terminal, known by a stable name that leads to it.
    const QString stable = rig.folder.filePath(QStringLiteral("usb-FTDI_FT232R_USB_UART_A10K5XYZ-if00-port0"));
    QVERIFY(QFile::link(first.slavePath(), stable));
    // The legacy port is listed where its node is there.
    QList<SerialDevice> present;
    if (legacyLine || taken)
        present << boardPort();
    if (adapters >= 1)
        present << ftdiAdapter(first.slavePath(), stable);
    if (adapters >= 2)
        present << ftdiAdapter(second.slavePath(), QString());
    rig.devices->devices = present;
    const QString iniPath = rig.folder.filePath(QStringLiteral("LUMIDEX.INI"));
    if (settingsExist)
        QVERIFY(writeFile(iniPath, "[Serial]\nPortIdx=0\n"));
    WindowSeams options = rig.options();
    options.settingsPath = QFile::encodeName(iniPath);
    {
        TestWindow window(options);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, ConditionBoundMs));
        // The status panel is empty at launch, whatever was found.
        QCOMPARE(control<QLabel>(window, "statusPanel")->text(), QString());
        QVERIFY(control<QLabel>(window, "progressLabel")->isHidden());
        QCOMPARE(portDeviceShown(window, QStringLiteral("COM1")), taken ? stable : QStringLiteral("/dev/ttyS0"));
        if (!taken) {
            QTest::mouseClick(control<QPushButton>(window, "StartBtn"), Qt::LeftButton);
            // Start says how to choose: in the panel when this machine's first legacy port
            // opened, in the box when it did not.
            QCOMPARE(portOpen(window), legacyLine);
            if (legacyLine) {
                const QString howTo = settingsExist ? QString()
                    : adapters == 0
                    ? QStringLiteral("no USB adapter found: is the cable charge-only? Or use Assign device (Menu key)")
                    : QStringLiteral("2 USB adapters: choose one with Assign device (Menu key)");
                auto *note = control<QLabel>(window, "noteLabel");
                // Shortened where room is short, whole in its tooltip.
                QCOMPARE(note->isVisible() ? note->toolTip() : QString(), howTo);
            } else {
                QCOMPARE(rig.messages.size(), 1);
                QVERIFY2(rig.messages.first().section(QLatin1Char('|'), 0, 0).contains(QLatin1String("Assign device")),
                         qPrintable(rig.messages.first()));
            }
            return;
        }

        QTest::mouseClick(control<QPushButton>(window, "StartBtn"), Qt::LeftButton);
        QVERIFY2(rig.messages.isEmpty(), qPrintable(rig.messages.join(QLatin1Char('\n'))));
        QVERIFY(portOpen(window));
        QCOMPARE(control<QLabel>(window, "statusPanel")->text(), QStringLiteral("受信待ち"));
        auto *note = control<QLabel>(window, "noteLabel");
        QVERIFY(note->isVisible());
        QCOMPARE(note->text(),
                 QStringLiteral("device used: FT232R USB UART (") + first.slavePath().mid(5) + QLatin1Char(')'));
        QVERIFY(window.grab().save(QStringLiteral(LUMIDEX_BIN_DIR "/port-first-run.png")));
        // It is the adapter's line that is open.
        QVERIFY(first.send("\x01QORVANT:X\r"));
        QVERIFY(first.receive("OK\r"));
    }
    // Stored like an assignment made by hand, under the stable name.
    QVERIFY2(readFile(iniPath).endsWith("\n[Ports]\nCOM1=" + QFile::encodeName(stable) + "\n"),
             readFile(iniPath).constData());
}

void TestPortDevices::firstRunAdapterPluggedAfterLaunch()
{
    Rig rig;
    QVERIFY(rig.folder.isValid());
    PseudoTerminal adapter;
    QVERIFY(adapter.isOpen());
    const QString iniPath = rig.folder.filePath(QStringLiteral("LUMIDEX.INI"));
    WindowSeams options = rig.options();
    options.settingsPath = QFile::encodeName(iniPath);
    {
        TestWindow window(options);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, ConditionBoundMs));
        QCOMPARE(portDeviceShown(window, QStringLiteral("COM1")), QStringLiteral("/dev/ttyS0"));
        // Plugged in once the window is up: Start finds it.
        rig.devices->devices = {ftdiAdapter(adapter.slavePath(), QString())};
        QTest::mouseClick(control<QPushButton>(window, "StartBtn"), Qt::LeftButton);
        QVERIFY2(rig.messages.isEmpty(), qPrintable(rig.messages.join(QLatin1Char('\n'))));
        QVERIFY(portOpen(window));
        QCOMPARE(portDeviceShown(window, QStringLiteral("COM1")), adapter.slavePath());
        QCOMPARE(control<QLabel>(window, "noteLabel")->toolTip(),
                 QStringLiteral("device used: FT232R USB UART (") + adapter.slavePath().mid(5) + QLatin1Char(')'));
        QTest::mouseClick(control<QPushButton>(window, "endBtn"), Qt::LeftButton);

        // A device the user assigns in this run is not taken back by the next Start.
        rig.typedPath = QStringLiteral("/dev/null");
        rig.answerPrompts(window);
        auto *ports = control<QComboBox>(window, "ComSel");
        QMenu *menu = openPortMenu(ports);
        QVERIFY(menu);
        otherDeviceEntry(menu)->trigger();
        menu->close();
        QCOMPARE(portDeviceShown(window, QStringLiteral("COM1")), QStringLiteral("/dev/null"));
        QTest::mouseClick(control<QPushButton>(window, "StartBtn"), Qt::LeftButton);
        QCOMPARE(portDeviceShown(window, QStringLiteral("COM1")), QStringLiteral("/dev/null"));
    }
    QVERIFY2(readFile(iniPath).endsWith("\n[Ports]\nCOM1=/dev/null\n"), readFile(iniPath).constData());
}

void TestPortDevices::legacyPortWithoutUart()
{
    Rig rig;
    PseudoTerminal legacy, adapter;
    QVERIFY(legacy.isOpen() && adapter.isOpen());
    rig.devices->devices = {ftdiAdapter(adapter.slavePath(), QString())};
    rig.devices->withoutUart = {legacy.slavePath()};
    TestWindow window(rig.options());
    assignPort(window, QStringLiteral("COM1"), legacy.slavePath());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, ConditionBoundMs));

    // Opened as before, and the panel points at the adapter.
    QTest::mouseClick(control<QPushButton>(window, "StartBtn"), Qt::LeftButton);
    QVERIFY(rig.messages.isEmpty());
    QVERIFY(portOpen(window));
    QCOMPARE(portDeviceShown(window, QStringLiteral("COM1")), legacy.slavePath());
    auto *note = control<QLabel>(window, "noteLabel");
    QVERIFY(note->isVisible());
    QCOMPARE(note->text(),
             QStringLiteral("no UART at ") + legacy.slavePath() + QStringLiteral("; try FT232R USB UART (")
                 + adapter.slavePath().mid(5) + QLatin1Char(')'));
    // The panel's own text stays readable beside it.
    QVERIFY(note->geometry().left()
            > control<QLabel>(window, "statusPanel")->fontMetrics().horizontalAdvance(QStringLiteral("受信待ち")));
    QVERIFY(window.grab().save(QStringLiteral(LUMIDEX_BIN_DIR "/port-no-uart.png")));
    // End takes the note away with the reception.
    QTest::mouseClick(control<QPushButton>(window, "endBtn"), Qt::LeftButton);
    QVERIFY(note->isHidden());
}

void TestPortDevices::startFailureNamesDevicesPresent_data()
{
    QTest::addColumn<QList<SerialDevice>>("present");
    QTest::addColumn<QString>("help");    // what follows the reason in the box's text
    QTest::addColumn<QString>("details"); // the devices present

    const QString howTo = QStringLiteral("To use another device, choose \"Assign device\" in the port list's menu "
                                         "(Menu key or Shift+F10 on the list): COM1 then stands for the device you "
                                         "pick.");
    QTest::newRow("none") << QList<SerialDevice>{}
                          << QStringLiteral("\n\nNo USB serial adapter is plugged in. Check that the cable carries "
                                            "data: a charge-only cable shows no adapter. Plug the adapter in, then "
                                            "list the ports again (lumidex-capture --list-ports). ")
            + howTo << QString();
    QTest::newRow("two") << QList<SerialDevice>{ftdiAdapter(), boardPort()} << QStringLiteral("\n\n") + howTo
                         << QStringLiteral("Serial devices present:\n  ") + ftdiAdapter().listLine()
            + QStringLiteral("\n  /dev/ttyS0");
    // Listed yet not opened: the reason alone says what is wrong.
    SerialDevice listedButGone = ftdiAdapter(QStringLiteral("/dev/lumidex-no-such-tty"), QString());
    QTest::newRow("the device is listed") << QList<SerialDevice>{listedButGone} << QString() << QString();
}

void TestPortDevices::startFailureNamesDevicesPresent()
{
    QFETCH(QList<SerialDevice>, present);
    QFETCH(QString, help);
    QFETCH(QString, details);
    Rig rig;
    rig.devices->devices = present;
    TestWindow window(rig.options());
    assignPort(window, QStringLiteral("COM1"), QStringLiteral("/dev/lumidex-no-such-tty"));

    QTest::mouseClick(control<QPushButton>(window, "StartBtn"), Qt::LeftButton);
    // Exactly one box for one click: the reason and the advice belong in the same message.
    QCOMPARE(rig.messages.size(), 1);
    // The designed text first, then why and what to do; the device list in the details.
    QCOMPARE(rig.messages.first(),
             QStringLiteral("port open failed\n\n/dev/lumidex-no-such-tty: no such device. Is the capture device "
                            "plugged in?")
                 + help + QLatin1Char('|') + details);
    // A keyboard user is not sent to the mouse.
    QVERIFY(!rig.messages.first().contains(QLatin1String("right-click")));
    QVERIFY(!portOpen(window));
}

// A CH340 adapter that brltty took: the port list's tooltip says why the device is missing,
// and so does Start's box.
void TestPortDevices::adapterWithoutPortIsShown()
{
    Rig rig;
    rig.devices->portless = {{QStringLiteral("USB Serial"), 0x1a86, 0x7523, PortlessAdapter::Cause::Brltty, {}}};
    const QString reason = rig.devices->portless.first().reason();
    TestWindow window(rig.options());
    const QString missing = rig.folder.filePath(QStringLiteral("ttyUSB0"));
    assignPort(window, QStringLiteral("COM1"), missing);
    auto *ports = control<QComboBox>(window, "ComSel");
    ports->showPopup();
    ports->hidePopup();
    QCOMPARE(toolTip(ports, 0), missing + QStringLiteral("\nnot present\n") + reason);
    // Where the menu lists the devices, it is listed too, not to be chosen.
    QMenu *menu = openPortMenu(ports);
    QVERIFY(menu);
    const QList<QAction *> entries = assignEntries(menu);
    const auto listed = std::find_if(entries.begin(), entries.end(), [](const QAction *entry) {
        return entry->text() == QStringLiteral("USB Serial (1a86:7523): no port, brltty took it");
    });
    QVERIFY(listed != entries.end());
    QVERIFY(!(*listed)->isEnabled());
    QCOMPARE((*listed)->toolTip(), reason);
    menu->close();
    QTest::mouseClick(control<QPushButton>(window, "StartBtn"), Qt::LeftButton);
    QCOMPARE(rig.messages.size(), 1);
    QVERIFY2(rig.messages.first().section(QLatin1Char('|'), 1).contains(reason), qPrintable(rig.messages.first()));
}

void TestPortDevices::startOutsideGroup_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("advice");
    // The adapter's node as udev makes it: owned by root and the group, for them alone.
    QTest::newRow("root:dialout 0660") << QStringLiteral("dialout") << 0660
                                       << QStringLiteral(": permission denied. Your user must belong to the group "
                                                         "\"dialout\" that owns the device (sudo usermod -aG dialout "
                                                         "$USER, then log in again).");
    // Joining root would be harmful, joining tty cannot help: no group is named.
    const QString noGroup = QStringLiteral(": permission denied. The device's permissions keep every ordinary user "
                                           "out, so joining a group does not help. Ask the administrator, or give "
                                           "the device to the group dialout with a udev rule in "
                                           "/etc/udev/rules.d/70-lumidex.rules, such as: SUBSYSTEM==\"tty\", "
                                           "KERNEL==\"%1\", GROUP=\"dialout\", MODE=\"0660\", "
                                           "ENV{ID_MM_DEVICE_IGNORE}=\"1\"");
    QTest::newRow("root:root 0600") << QStringLiteral("root") << 0600 << noGroup;
    QTest::newRow("root:tty 0620") << QStringLiteral("tty") << 0620 << noGroup;
}

void TestPortDevices::startOutsideGroup()
{
    QFETCH(QString, group);
    QFETCH(int, mode);
    QFETCH(QString, advice);
    // In the child: a user outside the group presses Start; the box's text goes to the parent.
    const QString childDevice = qEnvironmentVariable("LUMIDEX_TEST_PORT_OF_GROUP");
    if (!childDevice.isEmpty()) {
        Rig rig;
        TestWindow window(rig.options());
        assignPort(window, QStringLiteral("COM1"), childDevice);
        QTest::mouseClick(control<QPushButton>(window, "StartBtn"), Qt::LeftButton);
        std::fputs(qPrintable(rig.messages.join(QLatin1Char('\n'))), stdout);
        return;
    }
    if (::getuid() != 0)
        CANNOT_RUN("needs root, to play a user outside the group that owns the device");
    const struct group *owner = ::getgrnam(group.toLocal8Bit().constData());
    if (!owner)
        CANNOT_RUN("no such group on this system");
    PseudoTerminal adapter;
    QVERIFY(adapter.isOpen());
    const QByteArray node = QFile::encodeName(adapter.slavePath());
    QCOMPARE(::chown(node.constData(), 0, owner->gr_gid), 0);
    QCOMPARE(::chmod(node.constData(), mode_t(mode)), 0);

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LUMIDEX_TEST_PORT_OF_GROUP"), adapter.slavePath());
    env.insert(QStringLiteral("HOME"), QStringLiteral("/nonexistent"));
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    child.setProcessEnvironment(env);
    child.setChildProcessModifier([] {
        // The user nobody, in no group but its own.
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
    });
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("startOutsideGroup:") + QString::fromLatin1(QTest::currentDataTag())});
    QVERIFY(child.waitForFinished(ConditionBoundMs));
    const QString output = QString::fromLocal8Bit(child.readAllStandardOutput());
    const QString expected = QStringLiteral("port open failed\n\n") + adapter.slavePath()
        + (advice.contains(QLatin1String("%1")) ? advice.arg(QFileInfo(adapter.slavePath()).fileName()) : advice);
    QVERIFY2(output.contains(expected),
             qPrintable(output + QString::fromLocal8Bit(child.readAllStandardError()) + QStringLiteral("\nwanted: ")
                        + expected));
}

void TestPortDevices::changesReachTheFileWhileTheWindowRuns_data()
{
    QTest::addColumn<bool>("folder"); // the change: the save folder, or else a port's device
    QTest::newRow("the save folder, through its dialog") << true;
    QTest::newRow("a port's device, through the menu") << false;
}

void TestPortDevices::changesReachTheFileWhileTheWindowRuns()
{
    // Another window on the same file sees a change soon: a tenth of a second or so after the
    // window's own short delay, not at its end.
    constexpr int WrittenWithinMs = 3000; // ten times the window's own delay
    QFETCH(bool, folder);
    Rig rig;
    QVERIFY(rig.folder.isValid());
    const QString chosen = rig.folder.filePath(QStringLiteral("Chosen"));
    QVERIFY(QDir().mkpath(chosen));
    const QString iniPath = rig.folder.filePath(QStringLiteral("LUMIDEX.INI"));
    const QByteArray before =
        "[File]\nSaveDir=/srv/pictures/\n[Serial]\nPortIdx=2\nBaudRateIdx=1\n[Flags]\nAutoSave=1\n";
    QVERIFY(writeFile(iniPath, before));
    WindowSeams options = rig.options();
    options.settingsPath = QFile::encodeName(iniPath);
    const QByteArray changed = folder ? "SaveDir=" + QFile::encodeName(chosen) + "/\n" : QByteArray("COM3=/dev/null\n");
    const auto fileHas = [&](const QByteArray &line) { return readFile(iniPath).contains('\n' + line); };

    auto other = std::make_unique<TestWindow>(options);
    other->show();
    QVERIFY(QTest::qWaitForWindowExposed(other.get(), ConditionBoundMs));
    {
        TestWindow window(options);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, ConditionBoundMs));
        if (folder) {
            QTimer::singleShot(0, &window, [&] {
                auto *dialog = qobject_cast<TSettingDlg *>(QApplication::activeModalWidget());
                QVERIFY(dialog);
                control<DirectoryListBox>(*dialog, "DirectoryListBox1")->setDirectory(chosen);
                control<QPushButton>(*dialog, "OKBtn")->click();
            });
            window.SetDlgBtnClick();
        } else {
            rig.typedPath = QStringLiteral("/dev/null");
            rig.answerPrompts(window);
            QMenu *menu = openPortMenu(control<QComboBox>(window, "ComSel"));
            QVERIFY(menu);
            QAction *entry = otherDeviceEntry(menu);
            QVERIFY(entry);
            entry->trigger();
            menu->close();
        }
        QTRY_VERIFY2_WITH_TIMEOUT(fileHas(changed), readFile(iniPath).constData(), WrittenWithinMs);
        // The other window's change comes in beside it.
        control<QComboBox>(*other, "BpsSel")->setCurrentIndex(3);
        QTRY_VERIFY2_WITH_TIMEOUT(fileHas("BaudRateIdx=3\n"), readFile(iniPath).constData(), WrittenWithinMs);
        QVERIFY(fileHas(changed));
    }
    // The first window has ended; the other, ending now, keeps what the first one set.
    other.reset();
    QVERIFY2(fileHas(changed) && fileHas("BaudRateIdx=3\n"), readFile(iniPath).constData());
}

// Also the entry point of the child process, which is why that one gets the same application
// set-up as the parent.
QTEST_MAIN(TestPortDevices)
#include "tst_portdevices.moc"
