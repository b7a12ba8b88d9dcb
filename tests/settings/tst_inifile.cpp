// SPDX-License-Identifier: MIT
// Tests of the initialization-file reader and writer: integer forms, name matching, and
// writes that leave the rest of the file byte for byte as it was.
#include "files.h"
#include "filesizelimit.h"

#include "settings/inifile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstdio>
#include <cstring>

// Runs the settings code on small files in temporary folders and compares bytes, values and
// reported problems with what is expected. QTest fills a table from each slot ending in _data and
// runs the slot of the same name once for every row of it. The tests rise from plain conversions
// of text and numbers, through lookups in a given content, to edits saved back to disk. The later
// ones disturb the file between loading and saving, or make the save fail, and check that foreign
// content survives. IniFile works in three steps there: the constructor takes the file in, write
// calls edit that view, and save puts it on disk, while the static update wraps all three around a
// callback.
class TestIniFile : public QObject
{
    Q_OBJECT

private slots:
    void parseInteger_data();
    void parseInteger();
    void listIndex_data();
    void listIndex();
    void read_data();
    void read();
    void write_data();
    void write();
    void writeRefused_data();
    void writeRefused();
    void saveOnlyOverWhatWasRead_data();
    void saveOnlyOverWhatWasRead();
    void updateMergesIntoTheNewerFile();
    void failedSaveNamesTheReason();

private:
    // Shared by the tests that write a fixed file name afresh for every row, so leftovers do no
    // harm. Tests that depend on a file being absent, or on what lies beside it, make a folder of
    // their own.
    QTemporaryDir m_dir;
};

// Rows marked invalid carry 0 only to fill the column; it is not compared.
void TestIniFile::parseInteger_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("expected");

    QTest::newRow("zero") << "0" << true << 0;
    QTest::newRow("leading zeros") << "007" << true << 7;
    QTest::newRow("plus sign after blanks") << " +7" << true << 7;
    QTest::newRow("leading tab") << "\t5" << true << 5;
    QTest::newRow("negative") << "-1" << true << -1;
    QTest::newRow("largest") << "2147483647" << true << 2147483647;
    // Written as a subtraction because 2147483648 does not fit an int: negating it would give a
    // wider type, and QTest insists that a value has exactly the type of its column.
    QTest::newRow("smallest") << "-2147483648" << true << int(-2147483647 - 1);
    QTest::newRow("above largest") << "2147483648" << false << 0;
    QTest::newRow("below smallest") << "-2147483649" << false << 0;
    QTest::newRow("far overflow") << "99999999999999999999" << false << 0;
    QTest::newRow("dollar hex") << "$3" << true << 3;
    QTest::newRow("0x hex") << "0x3" << true << 3;
    QTest::newRow("0X hex") << "0X3" << true << 3;
    QTest::newRow("hex letters any case") << "$aBcD" << true << 0xABCD;
    // Hex digits give a 32-bit pattern, not a magnitude, so all ones read as -1. Decimal text is
    // held to the signed range instead, which is why 2147483648 is refused above while 0x80000000
    // is accepted below.
    QTest::newRow("hex all 32 bits") << "$FFFFFFFF" << true << -1;
    QTest::newRow("hex top bit") << "0x80000000" << true << int(-2147483647 - 1);
    // Nine digits, yet the value is only 16: leading zeros do not count towards the 32-bit limit.
    // The next row also has nine digits but needs a 33rd bit, so it is refused.
    QTest::newRow("hex leading zeros") << "$000000010" << true << 16;
    QTest::newRow("hex above 32 bits") << "$100000000" << false << 0;
    QTest::newRow("negative hex") << "-0x10" << true << -16;
    // The sign is applied after the pattern is taken as signed: $FFFFFFFF is -1, and its negation
    // is 1.
    QTest::newRow("negative hex wraps") << "-$FFFFFFFF" << true << 1;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("blanks only") << "   " << false << 0;
    QTest::newRow("sign only") << "-" << false << 0;
    QTest::newRow("bare dollar") << "$" << false << 0;
    QTest::newRow("bare 0x") << "0x" << false << 0;
    // Blanks are accepted in front of the number only, not behind it or after the sign.
    QTest::newRow("trailing blank") << "7 " << false << 0;
    QTest::newRow("trailing letter") << "3x" << false << 0;
    QTest::newRow("letters") << "abc" << false << 0;
    QTest::newRow("hex digits without prefix") << "1F" << false << 0;
    QTest::newRow("blank after sign") << "- 5" << false << 0;
    QTest::newRow("two signs") << "+-1" << false << 0;
    QTest::newRow("sign after prefix") << "0x-1" << false << 0;
    QTest::newRow("fraction") << "1.5" << false << 0;
    // U+FF13 is a full-width 3, which Unicode classes as a digit; a parser relying on
    // QChar::isDigit would let it through.
    QTest::newRow("non-ASCII digit") << QStringLiteral("\uFF13") << false << 0;
}

void TestIniFile::parseInteger()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(int, expected);

    const std::optional<qint32> result = parseIniInteger(text);
    QCOMPARE(result.has_value(), valid);
    // An empty optional must not be dereferenced, so the number is looked at only where one is
    // due.
    if (valid)
        QCOMPARE(*result, expected);
}

// The result is the low 16 bits read as a signed number, so larger integers wrap instead of being
// clamped or refused.
void TestIniFile::listIndex_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("expected");

    QTest::newRow("in range") << 3 << 3;
    QTest::newRow("beyond list") << 8 << 8;
    QTest::newRow("no selection") << -1 << -1;
    QTest::newRow("65536") << 65536 << 0;
    // 65538 is 0x10002; dropping the upper half leaves 2.
    QTest::newRow("65538") << 65538 << 2;
    QTest::newRow("bit 15 set") << 0x8000 << -32768;
    // The low half of 0x1FFFF is 0xFFFF, which as a signed 16-bit number is -1, the same value as
    // no selection.
    QTest::newRow("low half all ones") << 0x1FFFF << -1;
}

void TestIniFile::listIndex()
{
    QFETCH(int, value);
    QFETCH(int, expected);
    QCOMPARE(int(listIndexFromInteger(value)), expected);
}

void TestIniFile::read_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected"); // "<default>" when the key counts as missing

    const QString serial = QStringLiteral("Serial");
    const QString port = QStringLiteral("PortIdx");
    QTest::newRow("names in other case") << QByteArray("[sERIAL]\nportidx=3\n") << serial << port << "3";
    // Blanks are stripped inside the brackets, around the key and at both ends of the value, but
    // the one within "3 x" stays.
    QTest::newRow("blanks around name and value")
        << QByteArray("  [ Serial ]  \n\t PortIdx \t=  3 x \t\n") << serial << port << "3 x";
    QTest::newRow("CRLF endings") << QByteArray("[Serial]\r\nPortIdx=3\r\n") << serial << port << "3";
    QTest::newRow("first equals sign splits") << QByteArray("[File]\nSaveDir=a=b\n") << "File"
                                              << "SaveDir"
                                              << "a=b";
    // A key with nothing after its equals sign yields an empty string, not the default: present
    // but empty differs from missing.
    QTest::newRow("empty value is present") << QByteArray("[File]\nSaveDir=\n") << "File"
                                            << "SaveDir"
                                            << "";
    QTest::newRow("UTF-8 text") << QByteArray("[File]\nSaveDir=/home/\xe3\x83\xa6\xe3\x83\xbc\xe3\x82\xb6/\n") << "File"
                                << "SaveDir" << QStringLiteral("/home/\u30e6\u30fc\u30b6/");
    QTest::newRow("long text is not cut")
        << QByteArray("[File]\nSaveDir=/" + QByteArray(600, 'd') + "/\n") << "File"
        << "SaveDir" << QString(QLatin1Char('/') + QString(600, QLatin1Char('d')) + QLatin1Char('/'));
    // The mark stands directly before the first bracket; unless it is skipped, the line is no
    // section header and its keys are lost.
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF[Serial]\nPortIdx=3\n") << serial << port << "3";
    QTest::newRow("no final line ending") << QByteArray("[Serial]\nPortIdx=3") << serial << port << "3";
    QTest::newRow("first of two keys") << QByteArray("[Serial]\nPortIdx=3\nPortIdx=4\n") << serial << port << "3";
    // Both the semicolon and the hash sign start a comment line.
    QTest::newRow("commented out") << QByteArray("[Serial]\n;PortIdx=3\n# PortIdx=3\n") << serial << port
                                   << "<default>";
    QTest::newRow("key of another section")
        << QByteArray("[Serial]\n[Other]\nPortIdx=3\n") << serial << port << "<default>";
    QTest::newRow("key before any section") << QByteArray("PortIdx=3\n[Serial]\n") << serial << port << "<default>";
    // Names must match in full: neither Serial2 for Serial nor PortIdx2 for PortIdx will do.
    QTest::newRow("name is a prefix") << QByteArray("[Serial2]\nPortIdx=3\n[Serial]\nPortIdx2=4\n") << serial << port
                                      << "<default>";
    QTest::newRow("line without equals sign") << QByteArray("[Serial]\nPortIdx\n") << serial << port << "<default>";
}

// The default handed in is a text that no row's file contains, so a missing key can be told from
// an empty value.
void TestIniFile::read()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, expected);

    const QString path = m_dir.filePath(QStringLiteral("read.ini"));
    QVERIFY(writeFile(path, content));
    const IniFile ini(path);
    QCOMPARE(ini.readString(section, key, QStringLiteral("<default>")), expected);
}

// The expected bytes are the whole file, so a change to any line besides the one edited fails the
// row.
void TestIniFile::write_data()
{
    QTest::addColumn<QByteArray>("before"); // the file is absent when null
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("after");

    const QString serial = QStringLiteral("Serial");
    // Only the 5 becomes -1. The key keeps its lower-case spelling and the blanks on both sides of
    // the value, and the PortIdx of the other section is left alone.
    QTest::newRow("replace where it stands")
        << QByteArray("; note\r\n[other]\r\nPortIdx=9\r\n[serial]\r\n  portidx =  5  \r\nX=1\r\n") << serial
        << "PortIdx"
        << "-1" << QByteArray("; note\r\n[other]\r\nPortIdx=9\r\n[serial]\r\n  portidx =  -1  \r\nX=1\r\n");
    QTest::newRow("replace empty value") << QByteArray("[File]\nSaveDir=\nNext=1\n") << "File"
                                         << "SaveDir"
                                         << "/tmp/" << QByteArray("[File]\nSaveDir=/tmp/\nNext=1\n");
    QTest::newRow("replace with empty value") << QByteArray("[File]\nSaveDir=/tmp/\n") << "File"
                                              << "SaveDir"
                                              << "" << QByteArray("[File]\nSaveDir=\n");
    // The new line goes directly below the last key, ahead of the comment and blank line that
    // close the section.
    QTest::newRow("missing key after last key of its section")
        << QByteArray("[Serial]\nPortIdx=1\n; end of serial\n\n[Flags]\nAutoSave=0\n") << serial << "BaudRateIdx"
        << "2" << QByteArray("[Serial]\nPortIdx=1\nBaudRateIdx=2\n; end of serial\n\n[Flags]\nAutoSave=0\n");
    QTest::newRow("missing key in section without keys")
        << QByteArray("[Serial]\r\n\r\n[X]\r\n") << serial << "BaudRateIdx"
        << "2" << QByteArray("[Serial]\r\nBaudRateIdx=2\r\n\r\n[X]\r\n");
    // The last line must be given its line ending first, or the new key would run on into the
    // value 1.
    QTest::newRow("missing key after unterminated last line")
        << QByteArray("[Serial]\nPortIdx=1") << serial << "BaudRateIdx"
        << "2" << QByteArray("[Serial]\nPortIdx=1\nBaudRateIdx=2\n");
    // The carriage return counts as the text of an unterminated last line: it gets a line feed,
    // then comes the separating blank line, then the new section.
    QTest::newRow("lone carriage return at the end is no line ending")
        << QByteArray("[Ports]\n\r") << "Flags"
        << "AutoSave"
        << "1" << QByteArray("[Ports]\n\r\n\n[Flags]\nAutoSave=1\n");
    QTest::newRow("missing section at the end, file's line ending")
        << QByteArray("[Ports]\r\nCOM1=/dev/ttyUSB0\r\n") << "Flags"
        << "AutoSave"
        << "1" << QByteArray("[Ports]\r\nCOM1=/dev/ttyUSB0\r\n\r\n[Flags]\r\nAutoSave=1\r\n");
    // A blank line already ends the file, so no second one is put before the section.
    QTest::newRow("missing section after blank line") << QByteArray("[Ports]\n\n") << "Flags"
                                                      << "AutoSave"
                                                      << "1" << QByteArray("[Ports]\n\n[Flags]\nAutoSave=1\n");
    QTest::newRow("bytes that are not UTF-8 kept")
        << QByteArray("\xff\x80 junk\n[Serial]\nPortIdx=1\n") << serial << "PortIdx"
        << "3" << QByteArray("\xff\x80 junk\n[Serial]\nPortIdx=3\n");
    // With nothing in front of it, the new section gets no blank line either.
    QTest::newRow("no file") << QByteArray() << "Flags"
                             << "AutoSave"
                             << "1" << QByteArray("[Flags]\nAutoSave=1\n");
    QTest::newRow("UTF-8 value") << QByteArray("[File]\nSaveDir=x\n") << "File"
                                 << "SaveDir" << QStringLiteral("/home/\u30e6/")
                                 << QByteArray("[File]\nSaveDir=/home/\xe3\x83\xa6/\n");
}

// The value is read back twice: from the object that wrote it, and from a new one that has only
// the saved file to go by.
void TestIniFile::write()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QByteArray, after);

    // A folder for every row: a file left by an earlier row would otherwise be found by the row
    // that needs none.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("write.ini"));
    if (!before.isNull())
        QVERIFY(writeFile(path, before));

    IniFile ini(path);
    QVERIFY(ini.writeString(section, key, value));
    QCOMPARE(ini.save(), IniFile::Saved::Done);
    QCOMPARE(readFile(path), after);
    QCOMPARE(ini.readString(section, key, QString()), value);
    QCOMPARE(IniFile(path).readString(section, key, QString()), value);
}

// Each of these would change meaning on disk. The first value would add a section with a key of
// its own, Save=Dir=x would read back as the key Save, and ;SaveDir would become a comment.
void TestIniFile::writeRefused_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");

    QTest::newRow("line break in value") << "File"
                                         << "SaveDir"
                                         << "/a\n[Serial]\nPortIdx=9";
    QTest::newRow("carriage return in value") << "File"
                                              << "SaveDir"
                                              << "/a\r";
    QTest::newRow("equals sign in key") << "File"
                                        << "Save=Dir"
                                        << "x";
    QTest::newRow("bracket in section") << "Fi]le"
                                        << "SaveDir"
                                        << "x";
    QTest::newRow("empty key") << "File"
                               << ""
                               << "x";
    QTest::newRow("comment key") << "File"
                                 << ";SaveDir"
                                 << "x";
}

void TestIniFile::writeRefused()
{
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);

    const QString path = m_dir.filePath(QStringLiteral("refused.ini"));
    const QByteArray before("[File]\nSaveDir=/old/\n");
    QVERIFY(writeFile(path, before));
    IniFile ini(path);
    QVERIFY(!ini.writeString(section, key, value));
    QCOMPARE(ini.problems().size(), 1);
    // With the only edit refused there is nothing to change, and saving still counts as done.
    QCOMPARE(ini.save(), IniFile::Saved::Done);
    QCOMPARE(readFile(path), before);
    // The refusal must not leave the object's view of the file changed either, nor keep
    // another value from being written.
    QVERIFY(ini.writeInteger(QStringLiteral("Serial"), QStringLiteral("PortIdx"), 2));
    // A second save by the same object must succeed, so its own earlier save may not be mistaken
    // for a foreign change.
    QCOMPARE(ini.save(), IniFile::Saved::Done);
    QCOMPARE(readFile(path), before + "\n[Serial]\nPortIdx=2\n");
}

void TestIniFile::saveOnlyOverWhatWasRead_data()
{
    // What another program does to the file between our reading it and our save.
    QTest::addColumn<QByteArray>("before"); // null: no file
    QTest::addColumn<QByteArray>("meanwhile");
    QTest::addColumn<bool>("inPlace"); // rewritten in place rather than replaced by a rename

    QTest::newRow("replaced by a rename")
        << QByteArray("[Flags]\nAutoSave=1\n") << QByteArray("[Flags]\nAutoSave=1\n[Notes]\nA=1\n") << false;
    QTest::newRow("rewritten in place") << QByteArray("[Flags]\nAutoSave=1\n")
                                        << QByteArray("[Flags]\nAutoSave=1\n[Notes]\nA=1\n") << true;
    // Equal bytes are not enough: another file now stands under the name, and the save is still
    // held back.
    QTest::newRow("replaced by the same bytes")
        << QByteArray("[Flags]\nAutoSave=1\n") << QByteArray("[Flags]\nAutoSave=1\n") << false;
    QTest::newRow("made meanwhile") << QByteArray() << QByteArray("[Notes]\nA=1\n") << false;
    QTest::newRow("removed meanwhile") << QByteArray("[Flags]\nAutoSave=1\n") << QByteArray() << false;
}

// The object holds an unsaved edit in every row, so save has a reason to write and must decline.
// The foreign state then has to stand untouched, including a removed file that must not come back.
// The closing listing includes hidden entries, so a leftover temporary file would show up.
void TestIniFile::saveOnlyOverWhatWasRead()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, meanwhile);
    QFETCH(bool, inPlace);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("LUMIDEX.INI"));
    if (!before.isNull())
        QVERIFY(writeFile(path, before));
    IniFile ini(path);
    QVERIFY(ini.writeBool(QStringLiteral("Flags"), QStringLiteral("AutoSave"), false));
    if (meanwhile.isNull()) {
        QVERIFY(QFile::remove(path));
    } else if (inPlace) {
        // Truncating and writing keeps the same file under the name, so the change shows only in
        // the file's own state. The block ends before save is called, which closes the file and
        // flushes its buffered bytes.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite | QIODevice::Truncate));
        QCOMPARE(file.write(meanwhile), meanwhile.size());
    } else {
        QVERIFY(writeFile(dir.filePath(QStringLiteral("other")), meanwhile));
        // The C function replaces an existing target in one step, whereas QFile::rename refuses to
        // overwrite.
        QVERIFY(::rename(QFile::encodeName(dir.filePath(QStringLiteral("other"))).constData(),
                         QFile::encodeName(path).constData())
                == 0);
    }
    QCOMPARE(ini.save(), IniFile::Saved::Changed);
    QCOMPARE(QFile::exists(path), !meanwhile.isNull());
    if (!meanwhile.isNull())
        QCOMPARE(readFile(path), meanwhile);
    // Nothing of ours is left beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             meanwhile.isNull() ? QStringList() : QStringList{QStringLiteral("LUMIDEX.INI")});
}

void TestIniFile::updateMergesIntoTheNewerFile()
{
    // The file changes after the first reading: the edit is made again on the newer file.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("LUMIDEX.INI"));
    QVERIFY(writeFile(path, "[Flags]\nAutoSave=1\n"));
    int calls = 0;
    // The callback may run more than once, each time on a freshly read file, so it has to make its
    // whole edit on every call. A failing QVERIFY returns from the lambda alone, which therefore
    // must return nothing.
    const IniFile::Update update = IniFile::update(QFile::encodeName(path), [&](IniFile &ini) {
        if (++calls == 1)
            QVERIFY(writeFile(path, "[Flags]\nAutoSave=1\n[Ports]\nCOM2=/dev/ttyACM0\n"));
        QVERIFY(ini.writeBool(QStringLiteral("Flags"), QStringLiteral("AutoSave"), false));
        // A value the file cannot hold is refused alone.
        QVERIFY(!ini.writeString(QStringLiteral("File"), QStringLiteral("SaveDir"), QStringLiteral("/a\nb/")));
    });
    // The first call's edit was based on the old file and could not be saved; the second one
    // started from the file with the Ports section.
    QCOMPARE(calls, 2);
    QVERIFY(update.saved);
    // The value is refused in both calls but reported once, and the refusal does not keep update
    // from counting as saved.
    QCOMPARE(update.problems, QStringList{QStringLiteral("the value of SaveDir holds a line break")});
    QCOMPARE(readFile(path), QByteArray("[Flags]\nAutoSave=0\n[Ports]\nCOM2=/dev/ttyACM0\n"));
}

void TestIniFile::failedSaveNamesTheReason()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("LUMIDEX.INI"));
    const QByteArray before("[Flags]\nAutoSave=1\n");
    QVERIFY(writeFile(path, before));
    // Set after the starting file is written, since that file's 19 bytes already exceed the limit,
    // as does the edited text of equal length.
    const FileSizeLimit limit(8);
    QVERIFY(limit.active());
    const IniFile::Update update = IniFile::update(QFile::encodeName(path), [](IniFile &ini) {
        QVERIFY(ini.writeBool(QStringLiteral("Flags"), QStringLiteral("AutoSave"), false));
    });
    QVERIFY(!update.saved);
    // The expected text comes from strerror, as the wording for EFBIG depends on the system and
    // its locale.
    QCOMPARE(update.problems, QStringList{QString::fromLocal8Bit(std::strerror(EFBIG))});
    // The old content has to outlive the failed write, so a save may not begin by truncating the
    // file itself.
    QCOMPARE(readFile(path), before);
}

// Supplies a main with a QCoreApplication, so no display is needed. The moc output has to be
// included after it because the Q_OBJECT class is declared in a source file, not in a header.
QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
