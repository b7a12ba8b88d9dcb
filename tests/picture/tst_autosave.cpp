// SPDX-License-Identifier: MIT
// Tests of automatic saving: the names pictures get from the clock, how they step past files
// that are there (never replacing one), the naming and the writing as separate steps, saves
// written by the saver's worker, and the removal of temporary files that a crashed save left
// behind.
#include "files.h"

#include "picture/picturesaver.h"
#include "system/atomicfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Files of another run of the same second: "NAME.BMP" (variant 1), "NAME_2.BMP" and so on,
// variants `first` to `last`, and "NAME_<also>.BMP" when `also` is more than 0. Empty, and the later ones links to the
// first, which a folder of a hundred thousand makes and removes in half the time of as many
// files; a file system's limit of links to one file starts another.
bool takeNames(const QString &folder, const QString &name, int first, int last, int also = 0)
{
    QList<int> variants;
    for (int variant = first; variant <= last; ++variant)
        variants << variant;
    if (also > 0)
        variants << also;
    QByteArray linked;
    for (const int variant : std::as_const(variants)) {
        const QByteArray path =
            QFile::encodeName(variant == 1 ? QStringLiteral("%1/%2.BMP").arg(folder, name)
                                           : QStringLiteral("%1/%2_%3.BMP").arg(folder, name).arg(variant));
        if (!linked.isEmpty() && ::link(linked.constData(), path.constData()) == 0)
            continue;
        if (!linked.isEmpty() && errno != EMLINK)
            return false;
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        ::close(fd);
        linked = path;
    }
    return true;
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
    void saverTellsInPictureOrder_data();
    void saverTellsInPictureOrder();
    void staleTemporaryFilesRemoved_data();
    void staleTemporaryFilesRemoved();
    void frozenClock_data();
    void frozenClock();
    void saverEndedEarlyWritesEverySave();
    void resultHandlerThatSettlesKeepsOrder_data();
    void resultHandlerThatSettlesKeepsOrder();

private:
    // A folder where every name of the frozen clock's second up to CrowdedUpTo is taken, made
    // once for the cases that fill it further (a hundred thousand files take a second or two
    // to make and to remove); empty if it could not be made.
    QString crowdedFolder();
    static constexpr int CrowdedUpTo = AutoSaveNamer::MaxVariant - 10;
    std::optional<QTemporaryDir> m_crowded;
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
        const SaveResult result = namer.saveNow(dir.path() + folderText, frame);
        QCOMPARE(result.failure().text(), QString());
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

    const SaveResult failed = namer.saveNow(folderText, frame);
    QCOMPARE(failed.failure().text(), QStringLiteral("save error!!-1"));
    QCOMPARE(failed.path, folderText + QStringLiteral("6CPD0509.BMP"));
    QCOMPARE(failed.variant, 0);

    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("later")));
    const SaveResult saved = namer.saveNow(folderText, frame);
    QCOMPARE(saved.failure().text(), QString());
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
    const SaveResult secondSaved = AutoSaveNamer::save(second, frame);
    fill(frame, 'a');
    const SaveResult firstSaved = AutoSaveNamer::save(first, frame);
    namer.settle(first, firstSaved);
    namer.settle(second, secondSaved);

    QCOMPARE(firstSaved.path, dir.filePath(QStringLiteral("6CPD0509.BMP")));
    QCOMPARE(secondSaved.path, dir.filePath(QStringLiteral("6CPD0509_3.BMP")));
    QVERIFY(readFile(firstSaved.path) == bitmapOf('a'));
    QVERIFY(readFile(secondSaved.path) == bitmapOf('b'));
    QCOMPARE(readFile(dir.filePath(QStringLiteral("6CPD0509_2.BMP"))), QByteArray("another program's"));
    QCOMPARE(namer.nextName(folderText).variant, 4);
}

void TestAutoSave::saverTellsInPictureOrder_data()
{
    // More pictures than the queue has copies: the saver waits for room, or the rest wait in
    // copies of their own.
    // On one core the saver that waits for room writes on the saving thread itself.
    QTest::addColumn<PictureSaver::Writing>("writing");
    QTest::addColumn<bool>("oneCore");
    QTest::newRow("waiting for room") << PictureSaver::Writing::WaitsForRoom << false;
    QTest::newRow("never waiting") << PictureSaver::Writing::NeverWaits << false;
    QTest::newRow("waiting for room, one core") << PictureSaver::Writing::WaitsForRoom << true;
    QTest::newRow("never waiting, one core") << PictureSaver::Writing::NeverWaits << true;
}

void TestAutoSave::saverTellsInPictureOrder()
{
    QFETCH(PictureSaver::Writing, writing);
    QFETCH(bool, oneCore);
    cpu_set_t cores;
    CPU_ZERO(&cores);
    QCOMPARE(::sched_getaffinity(0, sizeof cores, &cores), 0);
    const auto restoreCores = qScopeGuard([cores] { ::sched_setaffinity(0, sizeof cores, &cores); });
    if (oneCore) {
        int first = 0;
        while (!CPU_ISSET(first, &cores))
            ++first;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        QCOMPARE(::sched_setaffinity(0, sizeof one, &one), 0);
    }
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folderText = dir.path() + QLatin1Char('/');
    FrameStore frame;
    QVERIFY(frame.allocate());
    constexpr int Pictures = 10;
    QList<SaveResult> results;
    PictureSaver saver(writing);
    saver.namer().setClock([] { return christmasAt(9); });
    for (int picture = 0; picture < Pictures; ++picture) {
        fill(frame, char('a' + picture));
        // Every fourth picture goes to a folder that is not there.
        saver.save(frame, picture % 4 == 3 ? folderText + QStringLiteral("gone/") : folderText,
                   [&results](const SaveResult &result) { results << result; });
    }
    fill(frame, 'z');
    // Outcomes come from the event loop, or when waited for; each file holds its picture as it
    // was handed over, although the frame changed at once.
    QCOMPARE(results.size(), 0);
    QCOMPARE(saver.underWay(), qsizetype(Pictures));
    saver.settleAll();
    QCOMPARE(saver.underWay(), qsizetype(0));
    QCOMPARE(results.size(), Pictures);
    // Variants follow picture order; a failed save leaves its variant to the next picture.
    int variant = 1;
    for (int picture = 0; picture < Pictures; ++picture) {
        const SaveResult &result = results.at(picture);
        if (picture % 4 == 3) {
            QCOMPARE(result.failure().text(), QStringLiteral("save error!!-1"));
            QCOMPARE(result.reason(), QString::fromLocal8Bit(std::strerror(ENOENT)));
            continue;
        }
        QCOMPARE(result.failure().text(), QString());
        QCOMPARE(result.variant, variant++);
        QVERIFY(readFile(result.path) == bitmapOf(char('a' + picture)));
    }
    QCOMPARE(entriesIn(dir.path()).size(), Pictures - Pictures / 4);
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
        QCOMPARE(SaveBitmap(dir.filePath(saved), frame).failure().text(), QString());
    } else {
        AutoSaveNamer namer;
        namer.setClock([] { return christmasAt(9); });
        const SaveResult result = namer.saveNow(dir.path() + QLatin1Char('/'), frame);
        QCOMPARE(result.failure().text(), QString());
        saved = QFileInfo(result.path).fileName();
    }
    kept << saved;
    kept.sort();
    QCOMPARE(entriesIn(dir.path()), kept);
}

QString TestAutoSave::crowdedFolder()
{
    if (!m_crowded) {
        m_crowded.emplace();
        if (!m_crowded->isValid() || !takeNames(m_crowded->path(), QStringLiteral("6CPD0509"), 1, CrowdedUpTo)) {
            m_crowded.reset();
            return {};
        }
    }
    return m_crowded->path();
}

void TestAutoSave::frozenClock_data()
{
    QTest::addColumn<int>("takenUpTo"); // variants 1 to this are taken
    QTest::addColumn<int>("alsoTaken"); // and this one; 0: none
    QTest::addColumn<bool>("pool");     // written by the saver's worker, or one at a time
    QTest::addColumn<int>("firstVariant");
    QTest::addColumn<int>("savedCount");
    // A search from the first taken name would stop at 51: the run goes on after the highest.
    QTest::newRow("gap below the highest, by the saver") << 50 << 100 << true << 101 << 30;
    QTest::newRow("gap below the highest, one at a time") << 50 << 100 << false << 101 << 30;
    QTest::newRow("all but the last ten taken")
        << AutoSaveNamer::MaxVariant - 10 << 0 << true << AutoSaveNamer::MaxVariant - 9 << 10;
    QTest::newRow("every name taken") << AutoSaveNamer::MaxVariant << 0 << true << 0 << 0;
}

void TestAutoSave::frozenClock()
{
    // A board without a clock: every picture completes in the same second, after another run
    // of that second filled the folder.
    QFETCH(int, takenUpTo);
    QFETCH(int, alsoTaken);
    QFETCH(bool, pool);
    QFETCH(int, firstVariant);
    QFETCH(int, savedCount);
    QTemporaryDir own;
    QString folder = own.path();
    int taken = 1;
    if (takenUpTo >= CrowdedUpTo) {
        folder = crowdedFolder();
        taken = CrowdedUpTo + 1;
    }
    QVERIFY(own.isValid() && !folder.isEmpty());
    QDir dir(folder);
    // A case in the shared folder leaves it as it found it.
    const auto leave = qScopeGuard([&] {
        if (folder == own.path())
            return;
        for (int variant = CrowdedUpTo + 1; variant <= AutoSaveNamer::MaxVariant; ++variant)
            dir.remove(QStringLiteral("6CPD0509_%1.BMP").arg(variant));
    });
    QVERIFY(takeNames(folder, QStringLiteral("6CPD0509"), taken, takenUpTo, alsoTaken));
    const QString folderText = folder + QLatin1Char('/');
    AutoSaveNamer namer;
    namer.setClock([] { return christmasAt(9); });
    FrameStore frame;
    QVERIFY(frame.allocate());
    constexpr int Pictures = 30;
    QList<SaveResult> results;
    {
        PictureSaver saver;
        saver.namer().setClock([] { return christmasAt(9); });
        for (int picture = 0; picture < Pictures; ++picture) {
            fill(frame, char('a' + picture));
            if (pool)
                saver.save(frame, folderText, [&results](const SaveResult &result) { results << result; });
            else
                results << namer.saveNow(folderText, frame);
        }
        saver.settleAll();
    }
    QCOMPARE(results.size(), Pictures);
    // Variants in picture order, one after another; then a failure that says why.
    const QString noneLeft =
        QStringLiteral("save error!!-1 (no free name: 6CPD0509.BMP to 6CPD0509_%1.BMP are all taken)")
            .arg(AutoSaveNamer::MaxVariant);
    for (int picture = 0; picture < Pictures; ++picture) {
        const SaveResult &result = results.at(picture);
        if (picture >= savedCount) {
            QCOMPARE(result.failure().text(), noneLeft);
            QCOMPARE(result.variant, 0);
            continue;
        }
        QCOMPARE(result.failure().text(), QString());
        QCOMPARE(result.variant, firstVariant + picture);
        QCOMPARE(result.path, dir.filePath(QStringLiteral("6CPD0509_%1.BMP").arg(result.variant)));
        QVERIFY(readFile(result.path) == bitmapOf(char('a' + picture)));
    }
    // Nothing else was made, no temporary file left.
    QCOMPARE(qsizetype(dir.entryList(QDir::Files | QDir::Hidden).size()),
             qsizetype(takenUpTo + (alsoTaken > 0 ? 1 : 0) + savedCount));
}

void TestAutoSave::saverEndedEarlyWritesEverySave()
{
    // An owner that ends without waiting for the results: every picture queued is still
    // written, whole, under its own name.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folderText = dir.path() + QLatin1Char('/');
    FrameStore frame;
    QVERIFY(frame.allocate());
    constexpr int Pictures = 8;
    int settled = 0;
    {
        PictureSaver saver;
        saver.namer().setClock([] { return christmasAt(9); });
        for (int picture = 0; picture < Pictures; ++picture) {
            fill(frame, char('a' + picture));
            saver.save(frame, folderText, [&settled](const SaveResult &) { ++settled; });
        }
    }
    QCOMPARE(settled, 0); // results not handed back are dropped
    QCOMPARE(entriesIn(dir.path()).size(), Pictures);
    for (int picture = 0; picture < Pictures; ++picture) {
        const QString name =
            picture == 0 ? QStringLiteral("6CPD0509.BMP") : QStringLiteral("6CPD0509_%1.BMP").arg(picture + 1);
        QVERIFY2(readFile(dir.filePath(name)) == bitmapOf(char('a' + picture)), qPrintable(name));
    }
}

void TestAutoSave::resultHandlerThatSettlesKeepsOrder_data()
{
    QTest::addColumn<bool>("all"); // the handler asks for all results, or for those ended
    QTest::newRow("settleAll in a handler") << true;
    QTest::newRow("settleFinished in a handler") << false;
}

void TestAutoSave::resultHandlerThatSettlesKeepsOrder()
{
    // A handler that settles again (as one that ends the run does) must not hand the later
    // results back before its own has been taken.
    QFETCH(bool, all);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folderText = dir.path() + QLatin1Char('/');
    FrameStore frame;
    QVERIFY(frame.allocate());
    constexpr int Pictures = 8;
    QList<int> order;
    PictureSaver saver;
    saver.namer().setClock([] { return christmasAt(9); });
    for (int picture = 0; picture < Pictures; ++picture) {
        fill(frame, char('a' + picture));
        saver.save(frame, folderText, [&, picture](const SaveResult &result) {
            QVERIFY(result.failure().text().isEmpty());
            if (all)
                saver.settleAll();
            else
                saver.settleFinished();
            order << picture;
        });
    }
    saver.settleAll();
    QList<int> expected;
    for (int picture = 0; picture < Pictures; ++picture)
        expected << picture;
    QCOMPARE(order, expected);
}

QTEST_GUILESS_MAIN(TestAutoSave)
#include "tst_autosave.moc"
