// SPDX-License-Identifier: MIT
// The port list and the serial devices present: each port name's tooltip, the menu that
// assigns a device to a port name and the settings file it is remembered in, and the message
// of a Start whose device is not there.
#include "controls.h"
#include "files.h"
#include "serialdevicelist.h"

#include "ui/mainunit.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Rig
{
    QTemporaryDir folder;
    QStringList messages; // "text|detail"
    std::shared_ptr<FakeSerialDevices> devices = std::make_shared<FakeSerialDevices>();

    [[nodiscard]] MainFormOptions options()
    {
        MainFormOptions options;
        options.paletteSize = 0;
        options.showMessage = [this](const QString &text, const QString &detail) {
            messages << text + QLatin1Char('|') + detail;
        };
        options.requestTerminate = [] {};
        options.serialDevices = devices;
        return options;
    }
};

QString toolTip(QComboBox *ports, int index)
{
    return ports->itemData(index, Qt::ToolTipRole).toString();
}

// Right-clicks the port list as the window system reports it, and returns the open menu.
QMenu *openPortMenu(QComboBox *ports)
{
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(10, 10), ports->mapToGlobal(QPoint(10, 10)));
    QCoreApplication::sendEvent(ports, &click);
    return qobject_cast<QMenu *>(QApplication::activePopupWidget());
}

// The entries of the menu's "Assign device…" submenu.
QList<QAction *> assignEntries(QMenu *menu)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == QStringLiteral("Assign device…") && action->menu())
            return action->menu()->actions();
    }
    return {};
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
    void assignMenuWritesPorts_data();
    void assignMenuWritesPorts();
    void menuWithoutDevices();
    void startFailureNamesDevicesPresent_data();
    void startFailureNamesDevicesPresent();
};

void TestPortDevices::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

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
}

void TestPortDevices::toolTips()
{
    QFETCH(QString, device);
    QFETCH(QString, expected);
    Rig rig;
    QVERIFY(rig.folder.isValid());
    if (device == QLatin1String("FILE")) {
        device = rig.folder.filePath(QStringLiteral("ttyLumidex"));
        QVERIFY(writeFile(device, {}));
        expected.replace(QStringLiteral("FILE"), device);
    }
    rig.devices->devices = {ftdiAdapter(), cp210xAdapter(), boardPort()};
    TMainForm window(rig.options());
    window.serialLink().portMap.setMapping({{QStringLiteral("COM3"), device}});
    window.refreshPortToolTips();
    auto *ports = control<QComboBox>(window, "ComSel");

    QCOMPARE(toolTip(ports, 2), expected);
    // The closed list shows the tooltip of the port chosen.
    ports->setCurrentIndex(2);
    QCOMPARE(ports->toolTip(), expected);
}

void TestPortDevices::toolTipsFollowPlugging()
{
    Rig rig;
    TMainForm window(rig.options());
    window.serialLink().portMap.setMapping({{QStringLiteral("COM1"), ftdiAdapter().stablePath}});
    window.refreshPortToolTips();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *ports = control<QComboBox>(window, "ComSel");
    QCOMPARE(toolTip(ports, 0), ftdiAdapter().stablePath + QStringLiteral("\nnot present"));

    // Plugged in: opening the list shows it present.
    rig.devices->devices = {ftdiAdapter()};
    ports->showPopup();
    QCOMPARE(toolTip(ports, 0),
             ftdiAdapter().stablePath + QStringLiteral("\npresent: FT232R USB UART, FTDI, serial A10K5XYZ"));
    ports->hidePopup();
}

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
    QTest::newRow("replacing the port's mapping where it stands")
        << settings + "[Ports]\r\nCOM2=/dev/ttyUSB9\r\n[Other]\r\nx=1\r\n"
        << 1 << stable << settings + "[Ports]\r\nCOM2=" + stable.toUtf8() + "\r\n[Other]\r\nx=1\r\n";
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
    rig.devices->devices = {ftdiAdapter(), cp210xAdapter(), boardPort()};
    MainFormOptions options = rig.options();
    options.settingsPath = QFile::encodeName(path);
    {
        TMainForm window(options);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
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
                              QStringLiteral("/dev/ttyS0")}));
        entries.at(choice)->trigger();
        menu->close();

        QCOMPARE(window.serialLink().portMap.deviceFor(QStringLiteral("COM2")), stored);
        QCOMPARE(toolTip(ports, 1).section(QLatin1Char('\n'), 0, 0), stored);
        QVERIFY(toolTip(ports, 1).contains(QLatin1String("present")));
        // The menu marks the device the port stands for.
        QMenu *again = openPortMenu(ports);
        QVERIFY(again);
        QVERIFY(assignEntries(again).at(choice)->isChecked());
        QCOMPARE(assignEntries(again).at(0)->isChecked(), choice == 0);
        again->close();
        // Written with the other settings at the end, not before.
        QCOMPARE(readFile(path), before);
    }
    QCOMPARE(readFile(path), after);
    QVERIFY(rig.messages.isEmpty());
}

void TestPortDevices::menuWithoutDevices()
{
    Rig rig;
    TMainForm window(rig.options());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QMenu *menu = openPortMenu(control<QComboBox>(window, "ComSel"));
    QVERIFY(menu);
    const QList<QAction *> entries = assignEntries(menu);
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.first()->text(), QStringLiteral("No serial device found"));
    QVERIFY(!entries.first()->isEnabled());
    menu->close();
}

void TestPortDevices::startFailureNamesDevicesPresent_data()
{
    QTest::addColumn<QList<SerialDevice>>("present");
    QTest::addColumn<QString>("help"); // what follows the reason

    const QString howTo = QStringLiteral("To use one, right-click the port list and choose \"Assign device…\": "
                                         "COM1 then stands for the device you pick.");
    QTest::newRow("none") << QList<SerialDevice>{}
                          << QStringLiteral("\n\nNo serial device is present. Plug the capture device in. ") + howTo;
    QTest::newRow("two") << QList<SerialDevice>{ftdiAdapter(), boardPort()}
                         << QStringLiteral("\n\nSerial devices present:\n  ") + ftdiAdapter().listLine()
            + QStringLiteral("\n  /dev/ttyS0\n\n") + howTo;
    // Listed yet not opened: the reason alone says what is wrong.
    SerialDevice listedButGone = ftdiAdapter(QStringLiteral("/dev/lumidex-no-such-tty"), QString());
    QTest::newRow("the device is listed") << QList<SerialDevice>{listedButGone} << QString();
}

void TestPortDevices::startFailureNamesDevicesPresent()
{
    QFETCH(QList<SerialDevice>, present);
    QFETCH(QString, help);
    Rig rig;
    rig.devices->devices = present;
    TMainForm window(rig.options());
    window.serialLink().portMap.setMapping({{QStringLiteral("COM1"), QStringLiteral("/dev/lumidex-no-such-tty")}});

    QTest::mouseClick(control<QPushButton>(window, "StartBtn"), Qt::LeftButton);
    QCOMPARE(rig.messages.size(), 1);
    QCOMPARE(
        rig.messages.first(),
        QStringLiteral("port open failed|/dev/lumidex-no-such-tty: no such device. Is the capture device plugged in?")
            + help);
    QVERIFY(!window.portOpen());
}

QTEST_MAIN(TestPortDevices)
#include "tst_portdevices.moc"
