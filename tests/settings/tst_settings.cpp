// SPDX-License-Identifier: MIT
// Tests of the settings kept in "LUMIDEX.INI": what odd stored values mean, what a save
// writes and keeps, and how a refused save is reported.
#include "asnobody.h"
#include "cannotrun.h"
#include "files.h"
#include "syncorder.h"

#include "settings/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Starts from a default-constructed SettingsValues and overwrites these four fields, so a field
// added to the type later keeps its default here and the saves in these tests would not exercise
// it.
SettingsValues values(const QString &saveDir, qint16 port, qint16 baud, bool autoSave)
{
    SettingsValues v;
    v.SaveDir = saveDir;
    v.PortIdx = port;
    v.BaudRateIdx = baud;
    v.AutoSave = autoSave;
    return v;
}

// With its byte-order mark.
QByteArray utf16(const QByteArray &utf8, QStringConverter::Encoding encoding)
{
    // An encoder built without the WriteBom flag emits no mark, so the two mark bytes are put in
    // front by hand. Neither mark holds a zero byte, which is why building the QByteArray from a
    // plain C string takes both bytes.
    QStringEncoder encode(encoding);
    return QByteArray(encoding == QStringConverter::Utf16LE ? "\xFF\xFE" : "\xFE\xFF")
        + encode(QString::fromUtf8(utf8));
}

// A whole file with the four keys, in one of the shapes old editors leave.
const QByteArray FullFile = "[File]\nSaveDir=/srv/pictures/\n[Serial]\nPortIdx=0\nBaudRateIdx=1\n[Flags]\nAutoSave=1\n";

// Gives the owner full access again when the scope ends. QVERIFY and QCOMPARE return from the test
// function on failure, so a restoring call at the end of the test would be skipped; a destructor
// is not.
struct FolderPermissionRestorer
{
    QString folder;
    ~FolderPermissionRestorer()
    {
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
};

} // namespace

// Qt Test runs the private slots in the order they are declared, initTestCase first, and calls a
// test once per row of the slot with the same name plus "_data". The tests write exact bytes into
// a temporary folder, go through SettingsFile or SettingsKeeper, and compare both the loaded
// values and the bytes left on disk, so a change in line ends, blanks or key order counts as a
// failure.
class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void keeperWritesWhatChanged_data();
    void keeperWritesWhatChanged();
    void load_data();
    void load();
    void noFile();
    void saveKeepsTheRest();
    void portMap();
    void saveRefused_data();
    void saveRefused();
    void unchangedRunKeepsBytes_data();
    void unchangedRunKeepsBytes();
    void oddFileLeftAlone_data();
    void oddFileLeftAlone();
    void syncedBeforeRenamed();
};

void TestSettings::initTestCase()
{
    // Must come before a default path is asked for: from here on QStandardPaths answers with its
    // test locations instead of the user's own folders.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(settingsFilePath().endsWith(QLatin1String("/lumidex/LUMIDEX.INI")));
    // Folder values carry their trailing separator; the expected file contents further down are
    // built on this.
    QVERIFY(defaultSaveDir().endsWith(QLatin1Char('/')));
}

void TestSettings::load_data()
{
    QTest::addColumn<QByteArray>("content");
    // True means that the saveDir column is ignored and defaultSaveDir() is expected. An empty
    // stored folder is a different case from a missing key, so it needs this flag and cannot be
    // told by an empty saveDir.
    QTest::addColumn<bool>("defaultDir");
    QTest::addColumn<QString>("saveDir");
    QTest::addColumn<int>("portIdx");
    QTest::addColumn<int>("baudIdx");
    QTest::addColumn<bool>("autoSave");

    // Each helper writes a single key, so the other three expected values in such a row are the
    // defaults: port 0, bit-rate index 1, automatic saving on, and the default folder.
    auto port = [](const char *value) { return QByteArray("[Serial]\nPortIdx=") + value + '\n'; };
    auto flag = [](const char *value) { return QByteArray("[Flags]\nAutoSave=") + value + '\n'; };

    QTest::newRow("no keys") << QByteArray("; nothing\n") << true << QString() << 0 << 1 << true;
    QTest::newRow("port 0x3") << port("0x3") << true << QString() << 3 << 1 << true;
    QTest::newRow("port 0X3") << port("0X3") << true << QString() << 3 << 1 << true;
    QTest::newRow("port $3") << port("$3") << true << QString() << 3 << 1 << true;
    // A number followed by other characters is rejected as a whole and gives the default 0; the
    // leading 3 is not used.
    QTest::newRow("port 3x") << port("3x") << true << QString() << 0 << 1 << true;
    QTest::newRow("port letters") << port("abc") << true << QString() << 0 << 1 << true;
    // Loading does not clamp to the entries that a list may have: 8 comes back as 8, and -1 in the
    // next row stays as "no selection".
    QTest::newRow("port beyond list") << port("8") << true << QString() << 8 << 1 << true;
    QTest::newRow("port none") << port("-1") << true << QString() << -1 << 1 << true;
    // Values wider than 16 bits keep their low 16 bits: 65536 is 0x10000 and gives 0, 65538 is
    // 0x10002 and gives 2. The first row alone could not be told from falling back to the default
    // 0; the second can.
    QTest::newRow("port 65536") << port("65536") << true << QString() << 0 << 1 << true;
    QTest::newRow("port 65538") << port("65538") << true << QString() << 2 << 1 << true;
    QTest::newRow("baud with leading blank")
        << QByteArray("[Serial]\nBaudRateIdx= 2\n") << true << QString() << 0 << 2 << true;
    // An empty number counts as no number, so the default 1 applies and not 0.
    QTest::newRow("baud empty") << QByteArray("[Serial]\nBaudRateIdx=\n") << true << QString() << 0 << 1 << true;
    QTest::newRow("autosave 0") << flag("0") << true << QString() << 0 << 1 << false;
    // Any integer other than 0 means true, negative ones included, while text that is no number
    // falls back to the default, which is also true.
    QTest::newRow("autosave 2") << flag("2") << true << QString() << 0 << 1 << true;
    QTest::newRow("autosave -1") << flag("-1") << true << QString() << 0 << 1 << true;
    QTest::newRow("autosave letters") << flag("no") << true << QString() << 0 << 1 << true;
    // A key that is present but empty yields an empty folder and not the default one. The plain ""
    // is stored by Qt Test as a QString, which matches the column's type.
    QTest::newRow("empty folder") << QByteArray("[File]\nSaveDir=\n") << false << "" << 0 << 1 << true;
    // Section and key names are matched without regard to case. All four values differ from the
    // defaults, so a name that was not recognised would show.
    QTest::newRow("names in other case") << QByteArray(
        "[FILE]\nsavedir=/p/\n[serial]\nPORTIDX=4\nbaudrateidx=3\n[fLaGs]\nAUTOSAVE=0\n")
                                         << false << "/p/" << 4 << 3 << false;
}

void TestSettings::load()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, defaultDir);
    QFETCH(QString, saveDir);
    QFETCH(int, portIdx);
    QFETCH(int, baudIdx);
    QFETCH(bool, autoSave);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("LUMIDEX.INI"));
    QVERIFY(writeFile(path, content));

    const SettingsFile file(path);
    const SettingsValues loaded = file.LoadSettings();
    QCOMPARE(loaded.SaveDir, defaultDir ? defaultSaveDir() : saveDir);
    QCOMPARE(int(loaded.PortIdx), portIdx);
    QCOMPARE(int(loaded.BaudRateIdx), baudIdx);
    QCOMPARE(loaded.AutoSave, autoSave);

    // What was read is written back as read: no selection stays -1, true becomes 1.
    QVERIFY(!file.SaveSettings(loaded));
    // Holds for the odd rows too, because the loaded value is what gets saved: 65538 loads as 2,
    // is written as 2 and loads as 2 again.
    QCOMPARE(file.LoadSettings(), loaded);
}

void TestSettings::noFile()
{
    QTemporaryDir dir;
    // The "lumidex" folder does not exist yet. Loading must cope with that and give the defaults,
    // and the save below must create the folder before it can write the file.
    const QString path = dir.filePath(QStringLiteral("lumidex/LUMIDEX.INI"));
    const SettingsFile file(path);

    const SettingsValues loaded = file.LoadSettings();
    QCOMPARE(loaded, SettingsValues());
    QCOMPARE(loaded.SaveDir, defaultSaveDir());

    QCOMPARE(file.SaveSettings(loaded), Failure());
    // Pins the layout of a file made from nothing: line feeds, one blank line between sections,
    // and the flag written as a digit.
    QCOMPARE(readFile(path),
             "[File]\nSaveDir=" + defaultSaveDir().toUtf8()
                 + "\n\n[Serial]\nPortIdx=0\nBaudRateIdx=1\n\n[Flags]\nAutoSave=1\n");
}

// The input mixes what a save has to leave alone: comments, an unknown key, foreign sections, CRLF
// line ends and odd spacing. "[file]" must be found despite its case, and its "  SaveDir = " keeps
// the blanks while only the value goes. The missing BaudRateIdx lands right under PortIdx, ahead
// of the comment, and the missing [Flags] section is appended after a blank line. PortIdx in
// [Extra] shares only its name with the real key and stays 7.
void TestSettings::saveKeepsTheRest()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("LUMIDEX.INI"));
    QVERIFY(writeFile(path,
                      "; Lumidex settings\r\n"
                      "\r\n"
                      "[Ports]\r\n"
                      "COM1=/dev/ttyUSB0\r\n"
                      "\r\n"
                      "[file]\r\n"
                      "  SaveDir = /old/folder/\r\n"
                      "Unknown=keep me\r\n"
                      "\r\n"
                      "[Serial]\r\n"
                      "PortIdx=2\r\n"
                      "# comment = not a key\r\n"
                      "\r\n"
                      "[Extra]\r\n"
                      "PortIdx=7\r\n"));

    const SettingsFile file(path);
    const SettingsValues saved = values(QString(), -1, 4, false);
    QCOMPARE(file.SaveSettings(saved), Failure());
    QCOMPARE(readFile(path),
             QByteArray("; Lumidex settings\r\n"
                        "\r\n"
                        "[Ports]\r\n"
                        "COM1=/dev/ttyUSB0\r\n"
                        "\r\n"
                        "[file]\r\n"
                        "  SaveDir = \r\n"
                        "Unknown=keep me\r\n"
                        "\r\n"
                        "[Serial]\r\n"
                        "PortIdx=-1\r\n"
                        "BaudRateIdx=4\r\n"
                        "# comment = not a key\r\n"
                        "\r\n"
                        "[Extra]\r\n"
                        "PortIdx=7\r\n"
                        "\r\n"
                        "[Flags]\r\n"
                        "AutoSave=0\r\n"));
    // The folder was saved as a null QString and comes back from an empty value; QString treats
    // null and empty as equal. It must not turn into the default folder.
    QCOMPARE(file.LoadSettings(), saved);
    QCOMPARE(file.LoadPortMap().value(QStringLiteral("COM1")), QStringLiteral("/dev/ttyUSB0"));
}

// Only the ports section counts, so COM2 under [serial] is ignored. Names come back in upper case,
// blanks around the device are trimmed, and an entry without a device, such as COM4, is dropped,
// as is COM9. The whole map is compared, so one extra entry fails the test.
void TestSettings::portMap()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("LUMIDEX.INI"));
    QVERIFY(writeFile(path,
                      "[serial]\nCOM2=/dev/wrong\n"
                      "[ports]\ncom1=/dev/ttyUSB0\nCOM3 = /dev/ttyACM0 \nCOM4=\nCOM9=/dev/x\n"));

    const QMap<QString, QString> expected{{QStringLiteral("COM1"), QStringLiteral("/dev/ttyUSB0")},
                                          {QStringLiteral("COM3"), QStringLiteral("/dev/ttyACM0")}};
    QCOMPARE(SettingsFile(path).LoadPortMap(), expected);
}

void TestSettings::saveRefused_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("saveDir");
    QTest::addColumn<QString>("reason"); // what the error names besides the file
    QTest::addColumn<QByteArray>("after");

    // Has to equal the content that saveRefused() writes, since the first two rows expect the file
    // to be untouched by the failed save.
    const QByteArray before("[File]\nSaveDir=/old/\n");
    QTest::newRow("parent is a file") << "file"
                                      << "/pictures/" << QString::fromLocal8Bit(std::strerror(ENOTDIR)) << before;
    QTest::newRow("read-only folder") << "read-only"
                                      << "/pictures/" << QString::fromLocal8Bit(std::strerror(EACCES)) << before;
    // The folder is refused alone: the other values are written.
    QTest::newRow("line break in folder")
        << "plain"
        << "/a\nb/" << QStringLiteral("line break")
        << QByteArray("[File]\nSaveDir=/old/\n\n[Serial]\nPortIdx=3\nBaudRateIdx=2\n\n[Flags]\nAutoSave=0\n");
}

void TestSettings::saveRefused()
{
    QFETCH(QString, where);
    QFETCH(QString, saveDir);
    QFETCH(QString, reason);
    QFETCH(QByteArray, after);
    // Permission bits do not stop root from creating files, so this row needs a user who is bound
    // by them. The probe file below checks that this is really so.
    if (where == QLatin1String("read-only"))
        RUN_AS_NOBODY_WHERE_ROOT();

    QTemporaryDir dir;
    const QByteArray before("[File]\nSaveDir=/old/\n");
    QString path = dir.filePath(QStringLiteral("LUMIDEX.INI"));
    QVERIFY(writeFile(path, before));

    // Declared after the temporary folder and therefore destroyed before it: the folder must be
    // writable again when QTemporaryDir removes its contents.
    const FolderPermissionRestorer restore{dir.path()};
    if (where == QLatin1String("file")) {
        // Uses the settings file just written as if it were a folder, which makes the system
        // answer ENOTDIR.
        path = dir.filePath(QStringLiteral("LUMIDEX.INI/LUMIDEX.INI"));
    } else if (where == QLatin1String("read-only")) {
        QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
        if (QFile probe(dir.filePath(QStringLiteral("probe"))); probe.open(QIODevice::WriteOnly))
            QFAIL("the folder's permissions do not bind this user");
    }

    // The three values besides the folder match what the "line break in folder" row expects to
    // find written: port 3, bit-rate index 2, flag 0.
    const Failure error = SettingsFile(path).SaveSettings(values(saveDir, 3, 2, false));

    QVERIFY(error);
    QVERIFY2(error.text().startsWith(QLatin1String("Unable to write to LUMIDEX.INI: ")), qPrintable(error.text()));
    QVERIFY2(error.text().contains(reason), qPrintable(error.text()));
    // Reads the original file by its full name and not through path, which in the "file" case
    // points below it.
    QCOMPARE(readFile(dir.filePath(QStringLiteral("LUMIDEX.INI"))), after);
}

void TestSettings::unchangedRunKeepsBytes_data()
{
    // A run that changes nothing reads the file and writes back what it read.
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("saveDir"); // as the window shows it
    QTest::addColumn<QByteArray>("after");

    const QByteArray serialAndFlags = "[Serial]\nPortIdx=0\nBaudRateIdx=1\n[Flags]\nAutoSave=1\n";
    // The lone byte E9 is not valid UTF-8 and is shown as U+FFFD. Writing the shown text back
    // would replace the byte for good, so an unchanged folder must keep its stored bytes.
    QTest::newRow("Latin-1 folder kept byte for byte")
        << "[File]\nSaveDir=/srv/caf\xe9/\n" + serialAndFlags << QStringLiteral("/srv/caf\uFFFD/")
        << "[File]\nSaveDir=/srv/caf\xe9/\n" + serialAndFlags;
    // Only the separator is added, behind the raw bytes; E9 itself must survive this rewrite as
    // well.
    QTest::newRow("Latin-1 folder gets its separator")
        << "[File]\nSaveDir=/srv/caf\xe9\n" + serialAndFlags << QStringLiteral("/srv/caf\uFFFD/")
        << "[File]\nSaveDir=/srv/caf\xe9/\n" + serialAndFlags;
    QTest::newRow("missing separator added")
        << "[File]\nSaveDir=/srv/pictures\n" + serialAndFlags << QStringLiteral("/srv/pictures/") << FullFile;
    QTest::newRow("integer written without blanks")
        << QByteArray("[File]\nSaveDir=/srv/pictures/\n[Serial]\nPortIdx=\t0 \nBaudRateIdx= 1\n[Flags]\nAutoSave= 1\n")
        << QStringLiteral("/srv/pictures/") << FullFile;
    // UTF-8 for U+5199 and U+771F, which utf16() turns into either byte order. The blank before
    // the 1 and the missing [Flags] section force a real rewrite, so the rows also prove that
    // added text is written in the file's own encoding and with its CRLF ends.
    const QByteArray japanese =
        "[File]\r\nSaveDir=/srv/\xe5\x86\x99\xe7\x9c\x9f/\r\n[Serial]\r\nPortIdx=0\r\nBaudRateIdx= 1\r\n";
    const QByteArray japaneseAfter =
        "[File]\r\nSaveDir=/srv/\xe5\x86\x99\xe7\x9c\x9f/\r\n[Serial]\r\nPortIdx=0\r\nBaudRateIdx=1\r\n"
        "\r\n[Flags]\r\nAutoSave=1\r\n";
    QTest::newRow("UTF-16 little-endian with byte-order mark")
        << utf16(japanese, QStringConverter::Utf16LE) << QStringLiteral("/srv/\u5199\u771f/")
        << utf16(japaneseAfter, QStringConverter::Utf16LE);
    QTest::newRow("UTF-16 big-endian with byte-order mark")
        << utf16(japanese, QStringConverter::Utf16BE) << QStringLiteral("/srv/\u5199\u771f/")
        << utf16(japaneseAfter, QStringConverter::Utf16BE);
    // The added key, blank line and section must end in a carriage return too, or the file would
    // end up with mixed line ends.
    QTest::newRow("carriage returns alone as line ends")
        << QByteArray("[File]\rSaveDir=/srv/pictures/\r[Serial]\rPortIdx=0\r") << QStringLiteral("/srv/pictures/")
        << QByteArray("[File]\rSaveDir=/srv/pictures/\r[Serial]\rPortIdx=0\rBaudRateIdx=1\r\r[Flags]\rAutoSave=1\r");
}

void TestSettings::unchangedRunKeepsBytes()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, saveDir);
    QFETCH(QByteArray, after);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("LUMIDEX.INI"));
    QVERIFY(writeFile(path, before));
    const SettingsFile file(path);
    const SettingsValues loaded = file.LoadSettings();
    QCOMPARE(loaded.SaveDir, saveDir);
    // Index 1 fits every row: it is either stored, sometimes with a blank before it, or missing
    // and supplied by the default.
    QCOMPARE(loaded.BaudRateIdx, qint16(1));
    QCOMPARE(file.SaveSettings(loaded), Failure());
    QCOMPARE(readFile(path), after);
    QCOMPARE(file.LoadSettings(), loaded);
}

void TestSettings::oddFileLeftAlone_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("problem");
    QTest::newRow("FIFO") << "fifo"
                          << "not a regular file";
    QTest::newRow("link to /dev/zero") << "zero"
                                       << "not a regular file";
    QTest::newRow("folder") << "folder"
                            << "not a regular file";
    QTest::newRow("larger than 16 MiB") << "large"
                                        << "larger than 16 MiB";
    QTest::newRow("UTF-16 mark on other bytes") << "false mark"
                                                << "not valid UTF-16";
}

void TestSettings::oddFileLeftAlone()
{
    QFETCH(QString, kind);
    QFETCH(QString, problem);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("LUMIDEX.INI"));
    // The FIFO is opened for writing as well, by this test, so that a reader that blocked on it
    // would be reported by the test's own time limit rather than hang without a writer; a
    // correct reader never reads it.
    int fifoWriter = -1;
    // Stays empty for the FIFO, the link and the folder, which switches off the byte comparison
    // near the end of the test.
    QByteArray large; // the bytes of a regular file
    if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        // On Linux, opening a FIFO for both reading and writing does not wait for another process,
        // and O_NONBLOCK keeps the final read of this test from hanging if the bytes are gone.
        fifoWriter = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(fifoWriter >= 0);
        // The text is 9 + 10 = 19 bytes long. Its port 3 differs from the default 0, so a load
        // that did read the FIFO would also show in the values.
        QCOMPARE(::write(fifoWriter, "[Serial]\nPortIdx=3\n", 19), ssize_t(19));
    } else if (kind == QLatin1String("zero")) {
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(path));
    } else if (kind == QLatin1String("false mark")) {
        // The mark and the junk are 9 bytes and FullFile is 82, so the total is 91. UTF-16 uses
        // two bytes per unit, so an odd length cannot be valid.
        large = "\xFF\xFE junk!\n" + FullFile; // an odd number of bytes
        QVERIFY(writeFile(path, large));
    } else {
        // The filler alone is exactly 16 MiB, so the settings in front of it push the file over
        // the limit. Port 3 in place of 0 would reveal a load that read the beginning anyway.
        large = QByteArray(FullFile).replace("PortIdx=0", "PortIdx=3") + QByteArray(16 * 1024 * 1024, ';');
        QVERIFY(writeFile(path, large));
    }
    const QFileInfo before(path);
    // The program must look before it opens: opening a FIFO or a device can act on it.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(watch >= 0);
    const auto closeWatch = qScopeGuard([watch] { ::close(watch); });
    // Added only after the test's own open of the FIFO, which would otherwise be counted as an
    // event. The other kinds get no watch.
    if (kind == QLatin1String("fifo"))
        QVERIFY(::inotify_add_watch(watch, QFile::encodeName(path).constData(), IN_OPEN) >= 0);

    const SettingsFile file(path);
    // Besides keeping the warning out of the log, this makes the test fail if no matching warning
    // arrives, so it has to be set up before the load.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QRegularExpression::escape(problem)
                                            + QStringLiteral(".*default settings apply.*left alone")));
    QCOMPARE(file.LoadSettings(), SettingsValues());
    // The values differ from the defaults, so this is a save with real changes, and it must still
    // be refused.
    const Failure error = file.SaveSettings(values(QStringLiteral("/new/"), 2, 2, false));
    QVERIFY(error);
    QVERIFY2(error.text().contains(QLatin1String("LUMIDEX.INI")), qPrintable(error.text()));

    const QFileInfo after(path);
    QCOMPARE(after.isSymLink(), before.isSymLink());
    QCOMPARE(after.isDir(), before.isDir());
    QCOMPARE(after.lastModified(), before.lastModified());
    if (!large.isEmpty())
        QCOMPARE(readFile(path), large);
    // The refused save must not leave a temporary file beside the original either.
    QCOMPARE(entriesIn(dir.path()), QStringList{QStringLiteral("LUMIDEX.INI")});
    char events[4096];
    // With no event queued, a read of the non-blocking descriptor fails at once with EAGAIN
    // instead of waiting.
    QCOMPARE(::read(watch, events, sizeof events), ssize_t(-1)); // nobody opened it
    QCOMPARE(errno, EAGAIN);
    if (fifoWriter >= 0) {
        char bytes[32];
        QCOMPARE(::read(fifoWriter, bytes, sizeof bytes), ssize_t(19)); // nobody took them
        ::close(fifoWriter);
    }
}

// Plays two parts, told apart by an environment variable: the normal run prepares a file and
// starts this same program under strace, and the traced run performs the single save whose system
// calls are examined.
void TestSettings::syncedBeforeRenamed()
{
    // Run again by itself under strace: then it only saves over the file the variable names.
    const QByteArray target = qgetenv("LUMIDEX_TEST_SYNC_TARGET");
    if (!target.isEmpty()) {
        const SettingsFile file(QFile::decodeName(target));
        QCOMPARE(file.SaveSettings(values(QStringLiteral("/changed/"), 3, 2, false)), Failure());
        return;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty())
        CANNOT_RUN("strace is not installed");
    // The settings file is replaced by a rename: the new file's bytes must be on the disk first.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("LUMIDEX.INI"));
    QVERIFY(writeFile(path, FullFile));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Without this variable the child would take the outer branch again and start yet another
    // trace.
    env.insert(QStringLiteral("LUMIDEX_TEST_SYNC_TARGET"), path);
    const TracedSyncs traced =
        traceSyncBeforeRename(QCoreApplication::applicationFilePath(), {QStringLiteral("syncedBeforeRenamed")},
                              QStringLiteral("LUMIDEX.INI"), env);
    QVERIFY2(traced.problem.isEmpty(), qPrintable(traced.problem + QLatin1Char('\n') + traced.log));
    // Shows that the child really saved to this file, so the trace above describes a save that
    // took place.
    QVERIFY(readFile(path).contains("/changed/"));
}

void TestSettings::keeperWritesWhatChanged_data()
{
    QTest::addColumn<QByteArray>("before"); // the file at start-up
    QTest::addColumn<QByteArray>("edited"); // the file when the write comes (empty: as before)
    QTest::addColumn<int>("baud");          // the run's bit-rate index then
    QTest::addColumn<bool>("end");          // Scope::End, else Scope::Changes
    QTest::addColumn<QByteArray>("after");

    // Already in the form a save produces, so a difference in the rows built on it comes from a
    // changed value or from the edit made in between.
    const QByteArray plain = "[File]\nSaveDir=/p/\n[Serial]\nPortIdx=0\nBaudRateIdx=1\n[Flags]\nAutoSave=1\n";
    QTest::newRow("nothing changed") << plain << QByteArray() << 1 << true << plain;
    QTest::newRow("changed, written at once")
        << plain << QByteArray() << 3 << false << QByteArray(plain).replace("BaudRateIdx=1", "BaudRateIdx=3");
    // The keeper changes only the bit-rate line: port 6, written by someone else after the load,
    // must not be put back to the 0 that the run still holds.
    QTest::newRow("edit of another key kept")
        << plain << QByteArray(plain).replace("PortIdx=0", "PortIdx=6") << 3 << true
        << QByteArray(plain).replace("PortIdx=0", "PortIdx=6").replace("BaudRateIdx=1", "BaudRateIdx=3");
    // The run loaded index 1 and still has 1, so it has no change of its own to write and the 4
    // from the edit wins.
    QTest::newRow("edit of an unchanged key kept")
        << plain << QByteArray(plain).replace("BaudRateIdx=1", "BaudRateIdx=4") << 1 << true
        << QByteArray(plain).replace("BaudRateIdx=1", "BaudRateIdx=4");
    // Four things that a write at the end tidies: the folder lacks its separator, the port is "
    // $0", BaudRateIdx is missing, and the flag is 2 where a save writes 1.
    const QByteArray loose = "[File]\nSaveDir=/p\n[Serial]\nPortIdx= $0\n[Flags]\nAutoSave=2\n";
    QTest::newRow("designed rewrites and a missing key, at the end")
        << loose << QByteArray() << 1 << true
        << QByteArray("[File]\nSaveDir=/p/\n[Serial]\nPortIdx=0\nBaudRateIdx=1\n[Flags]\nAutoSave=1\n");
    QTest::newRow("no rewrites while running") << loose << QByteArray() << 1 << false << loose;
    // The flag was 2 at start-up and is 3 now, so somebody edited it and it stays 3, while the
    // other keys are still tidied.
    QTest::newRow("no rewrite of a key edited since")
        << loose << QByteArray(loose).replace("AutoSave=2", "AutoSave=3") << 1 << true
        << QByteArray("[File]\nSaveDir=/p/\n[Serial]\nPortIdx=0\nBaudRateIdx=1\n[Flags]\nAutoSave=3\n");
}

void TestSettings::keeperWritesWhatChanged()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, edited);
    QFETCH(int, baud);
    QFETCH(bool, end);
    QFETCH(QByteArray, after);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("LUMIDEX.INI"));
    QVERIFY(writeFile(path, before));

    // The braces matter: with parentheses this line would declare a function instead of creating a
    // keeper.
    SettingsKeeper keeper{SettingsFile(path)};
    // The load gives the keeper the state that later saves are measured against, so it must come
    // before the edit below.
    SettingsValues current = keeper.load();
    if (!edited.isEmpty())
        QVERIFY(writeFile(path, edited));
    current.BaudRateIdx = qint16(baud);
    QCOMPARE(keeper.save(current, {}, end ? SettingsKeeper::Scope::End : SettingsKeeper::Scope::Changes), Failure());
    QCOMPARE(readFile(path), after);
    // What was written counts as read: an edit after it stays through the end.
    QByteArray later = QByteArray(after).replace("[Flags]", "; by hand\n[Flags]");
    // This replace works on the variable itself, so later holds both hand edits when it is
    // compared below. In rows where the flag is 2 or 3 nothing matches and only the comment line
    // is new.
    QVERIFY(writeFile(path, later.replace("AutoSave=1", "AutoSave=0")));
    // The values are the same as in the first save, so nothing may be written, even where the file
    // now says AutoSave=0 and the run still holds true.
    QCOMPARE(keeper.save(current, {}, SettingsKeeper::Scope::Changes), Failure());
    QCOMPARE(readFile(path), later);
}

// Creates a QCoreApplication without a GUI, so no display is needed; syncedBeforeRenamed() relies
// on it for the program's own path. The moc include below is needed because the Q_OBJECT class is
// defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
