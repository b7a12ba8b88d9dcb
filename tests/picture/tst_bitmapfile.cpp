// SPDX-License-Identifier: MIT
// Tests of the bitmap files written from FrameStore and of the automatic file names: the exact
// bytes of a file, what a failed save leaves behind, and a path longer than a short string.
#include "asnobody.h"
#include "files.h"
#include "filesizelimit.h"
#include "pixellines.h"

#include "picture/bitmapfile.h"
#include "picture/linerenderer.h"
#include "picture/picturesaver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {

// Paints a whole row in one colour and leaves the other rows alone. Rows are stored bottom up at
// 960 bytes each, so row r starts at file offset 54 + (239 - r) * 960: row 239 at 54, row 100 at
// 133494, row 0 at 229494.
void drawUniform(LineRenderer &lines, int row, quint16 word)
{
    lines.DrawLine(receivedLine(uniformLine(word)), row);
}

// Ways in which failedSave makes a save fail. The first two change the folder part of the path,
// NoPicture leaves the FrameStore unallocated, and the last two put a limit or a permission around
// the call to SaveBitmap.
enum class Cause { MissingFolder, ParentIsFile, NoPicture, DiskFull, ReadOnlyFolder };

} // namespace

// Lets the enum travel through QTest::addColumn and QFETCH. The macro specialises a Qt template,
// so it has to stand at global scope, after the unnamed namespace is closed.
Q_DECLARE_METATYPE(Cause)

class TestBitmapFile : public QObject
{
    Q_OBJECT

private slots:
    void fileLayout();
    void replacesFileOfSameName();
    void autoName_data();
    void autoName();
    void failedSave_data();
    void failedSave();
    void longPath();
};

void TestBitmapFile::fileLayout()
{
    LineRenderer lines;
    QVERIFY(lines.FrameStore.allocate());
    drawUniform(lines, 0, 0xFFFF);   // first line received: white
    drawUniform(lines, 239, 0xF800); // last line: red
    drawUniform(lines, 100, 0x001F);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("PICTURE.BMP"));
    QCOMPARE(SaveBitmap(path, lines.FrameStore).failure().text(), QString());

    const QByteArray file = readFile(path);
    // 54 header bytes plus 320 * 240 * 3 = 230400 pixel bytes.
    QCOMPARE(file.size(), 230454);
    // Multi-byte fields are little-endian: the size 36 84 03 00 reads as 0x00038436 = 230454, and
    // 40 01 and f0 00 are the width 320 and height 240.
    QCOMPARE(file.left(30).toHex(' '),
             QByteArray("42 4d 36 84 03 00 00 00 00 00 36 00 00 00 28 00 00 00 40 01 00 00 f0 00 00 00 01 00 18 00"));
    // The rest of the info header, from the compression field at offset 30 up to the pixels at 54,
    // is zero.
    QCOMPARE(file.mid(30, 24), QByteArray(24, '\0'));

    QByteArray redRow;
    for (int x = 0; x < PictureWidth; ++x)
        redRow.append("\x00\x00\xFF", 3);
    QCOMPARE(file.mid(54, 960), redRow); // bottom row first: bottom-left pixel opens the data
    QCOMPARE(file.right(960), QByteArray(960, char(0xFF)));
    // The pixel data is FrameStore byte for byte. No row padding is needed, because 960 is already
    // a multiple of the four bytes that BMP rows are aligned to.
    QCOMPARE(file.mid(54), QByteArray(reinterpret_cast<const char *>(lines.FrameStore.data()), FrameStoreBytes));
}

void TestBitmapFile::replacesFileOfSameName()
{
    FrameStore frame;
    QVERIFY(frame.allocate());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("SAME.BMP"));
    // Longer than a picture on purpose: if the old file were overwritten without being shortened,
    // 69546 of its bytes would remain at the end and the size check below would notice.
    QVERIFY(writeFile(path, QByteArray(300000, 'x')));

    QCOMPARE(SaveBitmap(path, frame).failure().text(), QString());
    const QByteArray file = readFile(path);
    QCOMPARE(file.size(), 230454);
    // Nothing was drawn, so this relies on allocate() handing out zeroed memory.
    QCOMPARE(file.mid(54), QByteArray(FrameStoreBytes, '\0'));
}

void TestBitmapFile::autoName_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("name");

    // One character each for the last digit of the year, the month, the day and the hour, counting
    // on from 9 with A = 10, then two digits each for minute and second. Here 1996 gives 6, 12
    // gives C, 25 gives P, 13 gives D, followed by 05 and 09.
    QTest::newRow("1996-12-25 13:05:09") << QDateTime(QDate(1996, 12, 25), QTime(13, 5, 9)) << "6CPD0509";
    QTest::newRow("2000-01-01 00:00:00") << QDateTime(QDate(2000, 1, 1), QTime(0, 0, 0)) << "01100000";
    QTest::newRow("1997-10-31 23:59:58") << QDateTime(QDate(1997, 10, 31), QTime(23, 59, 58)) << "7AVN5958";
    QTest::newRow("1999-09-09 09:09:09") << QDateTime(QDate(1999, 9, 9), QTime(9, 9, 9)) << "99990909";
}

void TestBitmapFile::autoName()
{
    QFETCH(QDateTime, now);
    QFETCH(QString, name);
    QCOMPARE(MakeAutoName(now), name);
}

void TestBitmapFile::failedSave_data()
{
    QTest::addColumn<Cause>("failure");
    QTest::addColumn<bool>("existing");
    QTest::addColumn<QString>("text");

    QTest::newRow("folder does not exist") << Cause::MissingFolder << false << "save error!!-1";
    QTest::newRow("parent is a regular file") << Cause::ParentIsFile << false << "save error!!-1";
    QTest::newRow("no picture memory") << Cause::NoPicture << false << "save error!!-1";
    QTest::newRow("no picture memory, file exists") << Cause::NoPicture << true << "save error!!-1";
    // 54 header bytes and 1000 pixel bytes fit below the limit.
    QTest::newRow("disk full") << Cause::DiskFull << false << "save error!!1000";
    QTest::newRow("disk full, file exists") << Cause::DiskFull << true << "save error!!1000";
    // (Over a writable file there, the picture is written in place: see tst_manualsave.)
    QTest::newRow("read-only folder, new file") << Cause::ReadOnlyFolder << false << "save error!!-1";
}

void TestBitmapFile::failedSave()
{
    QFETCH(Cause, failure);
    QFETCH(bool, existing);
    QFETCH(QString, text);

    // Root is not held back by a folder's permission bits, so the save would succeed. This comes
    // before the temporary folder is made, so that the folder belongs to the user who then changes
    // its permissions.
    if (failure == Cause::ReadOnlyFolder)
        RUN_AS_NOBODY_WHERE_ROOT();

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    FrameStore frame;
    if (failure != Cause::NoPicture)
        QVERIFY(frame.allocate());

    QString folder = dir.path();
    if (failure == Cause::MissingFolder)
        folder = dir.filePath(QStringLiteral("missing"));
    if (failure == Cause::ParentIsFile) {
        folder = dir.filePath(QStringLiteral("notes.txt"));
        QVERIFY(writeFile(folder, "a file, not a folder"));
    }
    const QString path = folder + QStringLiteral("/6CPD0509.BMP");
    const QByteArray earlier("an earlier picture that must survive");
    if (existing)
        QVERIFY(writeFile(path, earlier));
    // Taken after the setup, so that notes.txt or the earlier picture counts as present; hidden
    // entries are included because temporary files have names that begin with a dot.
    const QStringList entriesBefore =
        QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    QString result;
    if (failure == Cause::DiskFull) {
        // The limit lets the header and 1000 pixel bytes through, which is the number the expected
        // text ends with. It is declared inside this block, after the earlier picture has been
        // written.
        FileSizeLimit limit(54 + 1000);
        QVERIFY(limit.active());
        result = SaveBitmap(path, frame).failure().text();
    } else if (failure == Cause::ReadOnlyFolder) {
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        result = SaveBitmap(path, frame).failure().text();
        // Restored before the comparisons, since a failing QCOMPARE returns from the function at
        // once and would leave the folder read-only.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    } else {
        result = SaveBitmap(path, frame).failure().text();
    }

    QCOMPARE(result, text);
    if (existing)
        QCOMPARE(readFile(path), earlier);
    else
        QVERIFY(!QFileInfo::exists(path));
    // No temporary file is left beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), entriesBefore);
}

void TestBitmapFile::longPath()
{
    QTemporaryDir dir;
    QString folder = dir.path();
    // Five levels of 61 characters give 305 before the file name is added, while each single name
    // stays well under the usual limit of 255. QDir::mkdir makes one level at a time, hence the
    // call inside the loop.
    for (int level = 0; level < 5; ++level) {
        folder += QLatin1Char('/') + QString(60, QLatin1Char('a' + level));
        QVERIFY(QDir().mkdir(folder));
    }
    FrameStore frame;
    QVERIFY(frame.allocate());
    AutoSaveNamer namer;
    namer.setClock([] { return QDateTime(QDate(1996, 12, 25), QTime(13, 5, 9)); });
    const SaveResult saved = namer.saveNow(folder + QLatin1Char('/'), frame);
    QCOMPARE(saved.failure().text(), QString());
    QCOMPARE(saved.path, folder + QStringLiteral("/6CPD0509.BMP"));
    QVERIFY(saved.path.size() > 300);
    QCOMPARE(QFileInfo(saved.path).size(), 230454);

    const QString manual = folder + QStringLiteral("/MANUAL.BMP");
    QCOMPARE(SaveBitmap(manual, frame).failure().text(), QString());
    QCOMPARE(QFileInfo(manual).size(), 230454);
}

QTEST_GUILESS_MAIN(TestBitmapFile)
#include "tst_bitmapfile.moc"
