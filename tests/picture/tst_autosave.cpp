// SPDX-License-Identifier: MIT
// Tests of automatic saving: the names pictures get from the clock, how they step past files
// that are there (never replacing one), the naming and the writing as separate steps, saves
// written by a pool of threads, and the removal of temporary files that a crashed save left
// behind.
#include "files.h"

#include "picture/atomicfile.h"
#include "picture/autosave.h"
#include "picture/savepool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

QDateTime christmasAt(int second)
{
    return QDateTime(QDate(1996, 12, 25), QTime(13, 5, second));
}

// A picture filled with one byte value, so that files of different pictures differ.
void fill(FrameStore &frame, char value)
{
    std::memset(frame.data(), value, FrameStoreBytes);
}

QByteArray bitmapOf(char value)
{
    return bitmapFileHeader() + bitmapInfoHeader() + QByteArray(FrameStoreBytes, value);
}

} // namespace

class TestAutoSave : public QObject
{
    Q_OBJECT

private slots:
    void names_data();
    void names();
    void failedSaveLeavesItsNameToTheNext();
    void namesTakenBeforeTheWrites();
    void poolWritesTheFrameAsQueued_data();
    void poolWritesTheFrameAsQueued();
    void staleTemporaryFilesRemoved_data();
    void staleTemporaryFilesRemoved();
};

void TestAutoSave::names_data()
{
    QTest::addColumn<QStringList>("existing"); // "NAME/" is a folder, "NAME@" a link to nowhere
    QTest::addColumn<QString>("folderText");   // after the test's folder
    QTest::addColumn<QList<int>>("seconds");   // the clock's second at each picture
    QTest::addColumn<bool>("png");
    QTest::addColumn<QStringList>("saved");

    const QList<int> one{9};
    QTest::newRow("free") << QStringList() << "/" << one << false << QStringList{"6CPD0509.BMP"};
    QTest::newRow("name appended without a separator")
        << QStringList() << "/shot-" << one << false << QStringList{"shot-6CPD0509.BMP"};
    QTest::newRow("taken once") << QStringList{"6CPD0509.BMP"} << "/" << one << false << QStringList{"6CPD0509_2.BMP"};
    QTest::newRow("taken twice") << QStringList{"6CPD0509.BMP", "6CPD0509_2.BMP"} << "/" << one << false
                                 << QStringList{"6CPD0509_3.BMP"};
    QTest::newRow("only a variant taken") << QStringList{"6CPD0509_2.BMP"} << "/" << QList<int>{9, 9} << false
                                          << QStringList{"6CPD0509.BMP", "6CPD0509_3.BMP"};
    QTest::newRow("other names do not count")
        << QStringList{"6CPD0508.BMP", "6CPD0509.TXT"} << "/" << one << false << QStringList{"6CPD0509.BMP"};
    QTest::newRow("a folder of that name counts")
        << QStringList{"6CPD0509.BMP/"} << "/" << one << false << QStringList{"6CPD0509_2.BMP"};
    QTest::newRow("a link to nowhere counts and is not followed")
        << QStringList{"6CPD0509.BMP@"} << "/" << one << false << QStringList{"6CPD0509_2.BMP"};
    QTest::newRow("three pictures in one second") << QStringList() << "/" << QList<int>{9, 9, 9} << false
                                                  << QStringList{"6CPD0509.BMP", "6CPD0509_2.BMP", "6CPD0509_3.BMP"};
    QTest::newRow("a new second starts again")
        << QStringList() << "/" << QList<int>{9, 9, 10, 10} << false
        << QStringList{"6CPD0509.BMP", "6CPD0509_2.BMP", "6CPD0510.BMP", "6CPD0510_2.BMP"};
    QTest::newRow("PNG") << QStringList{"6CPD0509.BMP"} << "/" << QList<int>{9, 9} << true
                         << QStringList{"6CPD0509.PNG", "6CPD0509_2.PNG"};
}

void TestAutoSave::names()
{
    QFETCH(QStringList, existing);
    QFETCH(QString, folderText);
    QFETCH(QList<int>, seconds);
    QFETCH(bool, png);
    QFETCH(QStringList, saved);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray earlier("an earlier picture");
    for (const QString &name : std::as_const(existing)) {
        if (name.endsWith(QLatin1Char('/')))
            QVERIFY(QDir(dir.path()).mkdir(name.chopped(1)));
        else if (name.endsWith(QLatin1Char('@')))
            QVERIFY(QFile::link(dir.filePath(QStringLiteral("nowhere")), dir.filePath(name.chopped(1))));
        else
            QVERIFY(writeFile(dir.filePath(name), earlier));
    }

    AutoSaveNamer namer;
    qsizetype picture = 0;
    namer.setClock([&] { return christmasAt(seconds.at(picture)); });
    namer.setFormat(png ? PictureFormat::Png : PictureFormat::Bmp);
    FrameStore frame;
    QVERIFY(frame.allocate());
    for (picture = 0; picture < seconds.size(); ++picture) {
        fill(frame, char('a' + picture));
        const AutoSaveResult result = namer.saveNow(dir.path() + folderText, frame);
        QCOMPARE(result.failure, QString());
        QCOMPARE(result.path, dir.path() + QLatin1Char('/') + saved.at(picture));
        if (!png)
            QVERIFY(readFile(result.path) == bitmapOf(char('a' + picture)));
    }
    // Nothing that was there is replaced, and a link to nowhere stays one.
    for (const QString &name : std::as_const(existing)) {
        if (!name.endsWith(QLatin1Char('/')) && !name.endsWith(QLatin1Char('@')))
            QCOMPARE(readFile(dir.filePath(name)), earlier);
    }
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("nowhere"))));
    QStringList expected = existing.replaceInStrings(QRegularExpression(QStringLiteral("[/@]$")), QString()) + saved;
    expected.sort();
    QCOMPARE(entriesIn(dir.path()), expected);
}

void TestAutoSave::failedSaveLeavesItsNameToTheNext()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folderText = dir.filePath(QStringLiteral("later")) + QLatin1Char('/');
    AutoSaveNamer namer;
    namer.setClock([] { return christmasAt(9); });
    FrameStore frame;
    QVERIFY(frame.allocate());

    const AutoSaveResult failed = namer.saveNow(folderText, frame);
    QCOMPARE(failed.failure, QStringLiteral("save error!!-1"));
    QCOMPARE(failed.path, folderText + QStringLiteral("6CPD0509.BMP"));
    QCOMPARE(failed.variant, 0);

    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("later")));
    const AutoSaveResult saved = namer.saveNow(folderText, frame);
    QCOMPARE(saved.failure, QString());
    QCOMPARE(saved.path, folderText + QStringLiteral("6CPD0509.BMP"));
    QCOMPARE(saved.variant, 1);
}

void TestAutoSave::namesTakenBeforeTheWrites()
{
    // Names are handed out in the order pictures complete; the files may be written later and
    // in any order, and a file that appears in between is stepped over, not replaced.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folderText = dir.path() + QLatin1Char('/');
    AutoSaveNamer namer;
    namer.setClock([] { return christmasAt(9); });
    const AutoSaveName first = namer.nextName(folderText);
    const AutoSaveName second = namer.nextName(folderText);
    QCOMPARE(first.variant, 1);
    QCOMPARE(second.variant, 2);
    QVERIFY(writeFile(dir.filePath(QStringLiteral("6CPD0509_2.BMP")), "another program's"));

    FrameStore frame;
    QVERIFY(frame.allocate());
    fill(frame, 'b');
    const AutoSaveResult secondSaved = AutoSaveNamer::save(second, frame);
    fill(frame, 'a');
    const AutoSaveResult firstSaved = AutoSaveNamer::save(first, frame);
    namer.settle(first, firstSaved);
    namer.settle(second, secondSaved);

    QCOMPARE(firstSaved.path, dir.filePath(QStringLiteral("6CPD0509.BMP")));
    QCOMPARE(secondSaved.path, dir.filePath(QStringLiteral("6CPD0509_3.BMP")));
    QVERIFY(readFile(firstSaved.path) == bitmapOf('a'));
    QVERIFY(readFile(secondSaved.path) == bitmapOf('b'));
    QCOMPARE(readFile(dir.filePath(QStringLiteral("6CPD0509_2.BMP"))), QByteArray("another program's"));
    QCOMPARE(namer.nextName(folderText).variant, 4);
}

void TestAutoSave::poolWritesTheFrameAsQueued_data()
{
    QTest::addColumn<int>("workers");
    QTest::addColumn<int>("frames");
    QTest::newRow("one worker, one frame") << 1 << 1;
    QTest::newRow("two workers, four frames") << 2 << 4;
}

void TestAutoSave::poolWritesTheFrameAsQueued()
{
    // Each save holds the picture as it was when queued, although the frame changes at once;
    // results come back in the order queued, also for saves that fail.
    QFETCH(int, workers);
    QFETCH(int, frames);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folderText = dir.path() + QLatin1Char('/');
    AutoSaveNamer namer;
    namer.setClock([] { return christmasAt(9); });
    FrameStore frame;
    QVERIFY(frame.allocate());
    QList<AutoSaveName> names;
    QList<AutoSaveResult> results;
    {
        SavePool pool(workers, frames);
        for (int picture = 0; picture < 12; ++picture) {
            fill(frame, char('a' + picture));
            // Every third picture goes to a folder that is not there.
            names << namer.nextName(picture % 3 == 2 ? folderText + QStringLiteral("gone/") : folderText);
            pool.queue(names.last(), frame, [&results](const AutoSaveResult &result) { results << result; });
        }
        fill(frame, 'z');
        pool.settleAll();
    }
    QCOMPARE(results.size(), 12);
    for (int picture = 0; picture < 12; ++picture) {
        const AutoSaveResult &result = results.at(picture);
        if (picture % 3 == 2) {
            QCOMPARE(result.failure, QStringLiteral("save error!!-1"));
            continue;
        }
        QCOMPARE(result.failure, QString());
        QVERIFY(result.variant >= 1);
        QCOMPARE(result.path, names.at(picture).path(result.variant));
        QVERIFY(readFile(result.path) == bitmapOf(char('a' + picture)));
    }
    QCOMPARE(entriesIn(dir.path()).size(), 8);
}

void TestAutoSave::staleTemporaryFilesRemoved_data()
{
    QTest::addColumn<bool>("manual");
    QTest::newRow("automatic save") << false;
    QTest::newRow("manual save") << true;
}

void TestAutoSave::staleTemporaryFilesRemoved()
{
    QFETCH(bool, manual);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const time_t old = std::time(nullptr) - 120;
    struct Entry
    {
        const char *name;
        bool folder;
        bool aged;
        bool ours; // the pattern of our temporary files
    };
    const Entry entries[] = {
        {".lumidex-0a1b2c3d4e5f.tmp", false, true, true},
        {".lumidex-zzzzzzzzzzzz.tmp", false, false, true}, // a save still under way
        {".lumidex-folder000000.tmp", true, true, true},
        {".lumidex-ABCDEFGHIJKL.tmp", false, true, false},
        {".lumidex-abc.tmp", false, true, false},
        {".lumidex-0a1b2c3d4e5f.tmp.keep", false, true, false},
        {"notes.tmp", false, true, false},
    };
    QStringList kept;
    for (const Entry &entry : entries) {
        const QString path = dir.filePath(QLatin1String(entry.name));
        if (entry.folder)
            QVERIFY(QDir(dir.path()).mkdir(QLatin1String(entry.name)));
        else
            QVERIFY(writeFile(path, "half a picture"));
        if (entry.aged) {
            const timespec times[2] = {{old, 0}, {old, 0}};
            QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
        }
        QCOMPARE(AtomicFile::isTemporaryName(QByteArray(entry.name)), entry.ours);
        if (!(entry.ours && entry.aged && !entry.folder))
            kept << QLatin1String(entry.name);
    }

    FrameStore frame;
    QVERIFY(frame.allocate());
    QString saved;
    if (manual) {
        saved = QStringLiteral("PIC.BMP");
        QCOMPARE(SaveBitmap(dir.filePath(saved), frame), QString());
    } else {
        AutoSaveNamer namer;
        namer.setClock([] { return christmasAt(9); });
        const AutoSaveResult result = namer.saveNow(dir.path() + QLatin1Char('/'), frame);
        QCOMPARE(result.failure, QString());
        saved = QFileInfo(result.path).fileName();
    }
    kept << saved;
    kept.sort();
    QCOMPARE(entriesIn(dir.path()), kept);
}

QTEST_GUILESS_MAIN(TestAutoSave)
#include "tst_autosave.moc"
