// SPDX-License-Identifier: MIT
// The serial devices present: how each is named in a listing, the stable names found among
// links, which device a configured path stands for, and the list a test gives the programs.
#include "files.h"
#include "pseudoterminal.h"
#include "serialdevicelist.h"

#include "reception/serialdevices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

class TestSerialDevices : public QObject
{
    Q_OBJECT

private slots:
    void listLine_data();
    void listLine();
    void stableNames();
    void findsTheDeviceAPathStandsFor_data();
    void findsTheDeviceAPathStandsFor();
    void systemListIsConsistent();
    void legacyPortWithoutUart_data();
    void legacyPortWithoutUart();
    void characterDevices();
};

// In a line the fields are parted by two spaces, and a missing field leaves no gap behind. The
// summary uses commas and leaves out the path, the ids and the stable name.
void TestSerialDevices::listLine_data()
{
    QTest::addColumn<SerialDevice>("device");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("summary");

    QTest::newRow("USB adapter") << ftdiAdapter()
                                 << QStringLiteral("/dev/ttyUSB0  FT232R USB UART  FTDI  serial A10K5XYZ  0403:6001  "
                                                   "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K5XYZ-if00-port0")
                                 << QStringLiteral("FT232R USB UART, FTDI, serial A10K5XYZ");
    // With nothing known but the path, the line is the path alone and the summary is empty.
    QTest::newRow("board UART") << boardPort() << QStringLiteral("/dev/ttyS0") << QString();
    // The product id 0x43 is there for the padding: ids are written with four hex digits, as
    // 2341:0043.
    SerialDevice modem{
        QStringLiteral("/dev/ttyACM0"), QStringLiteral("Modem"), {}, {}, quint16(0x2341), quint16(0x43), {}};
    QTest::newRow("no maker, no serial, no stable name")
        << modem << QStringLiteral("/dev/ttyACM0  Modem  2341:0043") << QStringLiteral("Modem");
}

void TestSerialDevices::listLine()
{
    QFETCH(SerialDevice, device);
    QTEST(device.listLine(), "line");
    QTEST(device.summary(), "summary");
}

// Builds a folder of links like the system's and expects a map from each device's real path to its
// stable name.
void TestSerialDevices::stableNames()
{
    // Real device files are needed, because a link to something that does not exist cannot be
    // resolved.
    PseudoTerminal first;
    PseudoTerminal second;
    QVERIFY(first.isOpen() && second.isOpen());
    QTemporaryDir byId;
    QVERIFY(byId.isValid());
    const QString a = byId.filePath(QStringLiteral("usb-A-if00-port0"));
    const QString b = byId.filePath(QStringLiteral("usb-B-if00-port0"));
    const QString alsoB = byId.filePath(QStringLiteral("usb-C-if00-port0"));
    QVERIFY(QFile::link(first.slavePath(), a));
    QVERIFY(QFile::link(second.slavePath(), b));
    // Two links lead to the second device. The map holds one name for each device, and the first
    // in name order wins: usb-B and not usb-C.
    QVERIFY(QFile::link(second.slavePath(), alsoB));
    // A link left behind by a device that is gone, and a file that is no link.
    QVERIFY(QFile::link(QStringLiteral("/dev/lumidex-gone"), byId.filePath(QStringLiteral("usb-gone"))));
    QVERIFY(writeFile(byId.filePath(QStringLiteral("usb-file")), "x"));

    // The keys are canonical paths, so a device can be looked up whichever link it was reached by.
    // The values are the links themselves, not resolved.
    const QMap<QString, QString> expected{{QFileInfo(first.slavePath()).canonicalFilePath(), a},
                                          {QFileInfo(second.slavePath()).canonicalFilePath(), b}};
    QCOMPARE(stableNamesIn(byId.path()), expected);
    // A folder that does not exist gives an empty map and no error.
    QVERIFY(stableNamesIn(byId.filePath(QStringLiteral("missing"))).isEmpty());
}

void TestSerialDevices::findsTheDeviceAPathStandsFor_data()
{
    QTest::addColumn<QString>("path"); // "LINK": a link of the user's own to the pty
    QTest::addColumn<int>("found");    // index in the list, -1 for none

    QTest::newRow("its path") << QStringLiteral("/dev/ttyUSB1") << 1;
    QTest::newRow("its stable path") << ftdiAdapter().stablePath << 0;
    // Neither the path nor the stable path of a listed device equals this link, so it can be found
    // just by comparing the files they lead to.
    QTest::newRow("another link to its file") << QStringLiteral("LINK") << 2;
    QTest::newRow("a device not listed") << QStringLiteral("/dev/ttyUSB7") << -1;
    QTest::newRow("nothing") << QString() << -1;
}

void TestSerialDevices::findsTheDeviceAPathStandsFor()
{
    QFETCH(QString, path);
    QFETCH(int, found);
    PseudoTerminal line;
    QVERIFY(line.isOpen());
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    if (path == QLatin1String("LINK")) {
        // The link can be made here and not in the table, because the pseudoterminal and the
        // folder exist just for this run.
        path = folder.filePath(QStringLiteral("capture"));
        QVERIFY(QFile::link(line.slavePath(), path));
    }
    // Third in the list, hence index 2, and at a path that really exists. The two others have
    // fixed paths which need not exist on the machine.
    SerialDevice onLine = ftdiAdapter(line.slavePath(), QString());
    const QList<SerialDevice> devices{ftdiAdapter(), cp210xAdapter(), onLine};

    const std::optional<SerialDevice> device = findDevice(devices, path);
    // Checks found against not found first, so that -1 is not used as an index below.
    QCOMPARE(device.has_value(), found >= 0);
    if (device)
        QVERIFY(*device == devices.at(found));
}

// Asks the system directly, not through the environment variable. On a machine with no serial
// devices the loop has nothing to check and the test passes.
void TestSerialDevices::systemListIsConsistent()
{
    // Whatever this machine has: each device is a file, and a stable name leads to it.
    const QList<SerialDevice> devices = SystemSerialDevices().presentDevices();
    for (const SerialDevice &device : devices) {
        QVERIFY2(device.path.startsWith(QLatin1Char('/')), qPrintable(device.path));
        if (!device.stablePath.isEmpty())
            QCOMPARE(QFileInfo(device.stablePath).canonicalFilePath(), QFileInfo(device.path).canonicalFilePath());
    }
}

// Each row gives a device path and what the type file for its port contains. The answer is true
// just for a legacy port whose file says 0.
void TestSerialDevices::legacyPortWithoutUart_data()
{
    QTest::addColumn<QString>("device");  // in the folder of device links; "LINK" leads to ttyS1
    QTest::addColumn<QByteArray>("type"); // what the kernel's type file of the port says
    QTest::addColumn<bool>("withoutUart");

    QTest::newRow("no UART") << QStringLiteral("/dev/ttyS1") << QByteArray("0\n") << true;
    QTest::newRow("a 16550A") << QStringLiteral("/dev/ttyS1") << QByteArray("4\n") << false;
    QTest::newRow("a link of the user's own") << QStringLiteral("LINK") << QByteArray("0\n") << true;
    // With an empty type no file is made. Nothing is known about the port then, and it must not be
    // reported as lacking a UART.
    QTest::newRow("no type file") << QStringLiteral("/dev/ttyS2") << QByteArray() << false;
    // The file says 0 here as well, so the false comes from the name: the type is not asked about
    // for such a port.
    QTest::newRow("not a legacy port") << QStringLiteral("/dev/ttyUSB0") << QByteArray("0\n") << false;
}

void TestSerialDevices::legacyPortWithoutUart()
{
    QFETCH(QString, device);
    QFETCH(QByteArray, type);
    QFETCH(bool, withoutUart);
    QTemporaryDir sys;
    QVERIFY(sys.isValid());
    // The kernel's tty class folder as it is laid out: one folder a port, with its type.
    if (!type.isEmpty()) {
        // A link has a name of its own, so the type file is laid down under the port it leads to.
        const QString port = device == QLatin1String("LINK") ? QStringLiteral("ttyS1") : QFileInfo(device).fileName();
        QVERIFY(QDir(sys.path()).mkpath(port));
        QVERIFY(writeFile(sys.filePath(port + QStringLiteral("/type")), type));
    }
    if (device == QLatin1String("LINK")) {
        // A link named like no port, leading to something named ttyS1.
        device = sys.filePath(QStringLiteral("capture"));
        // The target is the folder made above for ttyS1, so the link can be resolved without that
        // port existing on the machine.
        QVERIFY(QFile::link(sys.filePath(QStringLiteral("ttyS1")), device));
    }
    // The leading `::` is needed: inside the class the plain name means this test slot, which
    // hides the function under test.
    QCOMPARE(::legacyPortWithoutUart(device, sys.path()), withoutUart);
}

// The check goes by the kind of file and not by its name, and it follows links. A plain file, a
// folder, a missing path and an empty path all give false.
void TestSerialDevices::characterDevices()
{
    PseudoTerminal terminal;
    QVERIFY(terminal.isOpen());
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString link = folder.filePath(QStringLiteral("rfcomm-link"));
    QVERIFY(QFile::link(terminal.slavePath(), link));
    const QString plain = folder.filePath(QStringLiteral("plain"));
    QVERIFY(writeFile(plain, "x"));

    QVERIFY(isCharacterDevice(terminal.slavePath()));
    QVERIFY(isCharacterDevice(link));
    // A character device that is no serial line: the function tells the kind of file and nothing
    // about whether a port can be used.
    QVERIFY(isCharacterDevice(QStringLiteral("/dev/null")));
    QVERIFY(!isCharacterDevice(plain));
    QVERIFY(!isCharacterDevice(folder.path()));
    QVERIFY(!isCharacterDevice(folder.filePath(QStringLiteral("missing"))));
    QVERIFY(!isCharacterDevice(QString()));
}

// No window system is needed for these tests either, so a core application is enough.
QTEST_GUILESS_MAIN(TestSerialDevices)
#include "tst_serialdevices.moc"
