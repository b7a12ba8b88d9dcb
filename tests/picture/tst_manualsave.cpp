// SPDX-License-Identifier: MIT
// Replacing a file by hand (the save dialog's road), tried as an ordinary user in a process of
// its own: through a symbolic link, over a hard link, a read-only or a private file, a name at
// the file system's limit, in a folder that takes no new entry, over a folder of the chosen
// name, in a sticky folder (a third user's link there is not followed), and under a file-size
// limit. Whatever is refused leaves the old
// state and nothing of ours behind.
//
// Permission bits do not bind root, so when the tests run as root (as in CI) the save runs as
// the user "nobody", with the folders handed over to it; the cases that need a second user
// cannot run when the tests do not run as root.
#include "bounds.h"
#include "cannotrun.h"
#include "files.h"
#include "filesizelimit.h"
#include "syncorder.h"

#include "picture/bitmapfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum class Case {
    Symlink,
    DanglingSymlink,
    HardLink,
    ReadOnly,
    PrivateMode,
    LongName,
    LongNewName,
    UnwritableFolder,
    FolderOfThatName,
    StickyOthersWritable,
    StickyOthersReadOnly,
    StickyStrangersLink,
    NoRoom,
    NoRoomInPlace,
};

constexpr int PixelByte = 0x5A;
constexpr rlim_t NoLimit = 0;

struct Saver
{
    uid_t uid = 0;
    gid_t gid = 0;
    bool switchUser = false;
};

Saver ordinaryUser()
{
    if (geteuid() != 0)
        return {geteuid(), getegid(), false};
    return {65534, 65534, true}; // nobody
}

bool nodeOf(const QString &path, struct stat &info)
{
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

QByteArray newPicture()
{
    return bitmapFileHeader() + bitmapInfoHeader() + QByteArray(FrameStoreBytes, char(PixelByte));
}

} // namespace

Q_DECLARE_METATYPE(Case)

class TestManualSave : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void replace_data();
    void replace();
    void syncedBeforeRenamed();

private:
    // Runs the save as the ordinary user; the status text of a failure, or empty.
    QString saveAs(const QString &path, rlim_t sizeLimit);
    void own(const QString &path, uid_t uid, gid_t gid, mode_t mode);

    Saver m_saver;
};

void TestManualSave::initTestCase()
{
    m_saver = ordinaryUser();
    QProcess probe;
    const Saver saver = m_saver;
    probe.setChildProcessModifier([saver] {
        if (saver.switchUser && (::setgroups(0, nullptr) != 0 || ::setgid(saver.gid) != 0 || ::setuid(saver.uid) != 0))
            ::_exit(99);
    });
    probe.start(QStringLiteral(SAVEHELPER), {});
    if (!probe.waitForFinished(ConditionBoundMs) || probe.exitCode() != 2)
        CANNOT_RUN("the helper cannot run as an ordinary user here (its folders are closed to others)");
}

QString TestManualSave::saveAs(const QString &path, rlim_t sizeLimit)
{
    QProcess helper;
    const Saver saver = m_saver;
    helper.setChildProcessModifier([saver, sizeLimit] {
        if (saver.switchUser && (::setgroups(0, nullptr) != 0 || ::setgid(saver.gid) != 0 || ::setuid(saver.uid) != 0))
            ::_exit(99);
        // The limit binds the saving process alone; its signal keeps the default action.
        if (sizeLimit != NoLimit && !lowerFileSizeLimit(sizeLimit))
            ::_exit(98);
    });
    helper.start(QStringLiteral(SAVEHELPER), {path, QString::number(PixelByte)});
    if (!helper.waitForFinished(ConditionBoundMs) || helper.exitStatus() != QProcess::NormalExit
        || helper.exitCode() != 0)
        return QStringLiteral("helper failed: status %1, code %2").arg(int(helper.exitStatus())).arg(helper.exitCode());
    return QString::fromUtf8(helper.readAllStandardOutput());
}

void TestManualSave::own(const QString &path, uid_t uid, gid_t gid, mode_t mode)
{
    const QByteArray name = QFile::encodeName(path);
    QVERIFY(::lchown(name.constData(), uid, gid) == 0 || uid == geteuid());
    QCOMPARE(::chmod(name.constData(), mode), 0);
}

void TestManualSave::replace_data()
{
    QTest::addColumn<Case>("kind");
    QTest::addColumn<QString>("text"); // what the status panel shows
    QTest::addColumn<bool>("inPlace"); // the old file keeps its identity (same inode)

    QTest::newRow("symbolic link: its target is replaced") << Case::Symlink << "" << false;
    QTest::newRow("symbolic link to nowhere: its target is made") << Case::DanglingSymlink << "" << false;
    QTest::newRow("hard link: written in place, both names see it") << Case::HardLink << "" << true;
    QTest::newRow("read-only file: refused") << Case::ReadOnly << "save error!!-1" << false;
    QTest::newRow("private file stays private") << Case::PrivateMode << "" << false;
    QTest::newRow("name of 250 bytes, replaced") << Case::LongName << "" << false;
    QTest::newRow("name of 255 bytes, new") << Case::LongNewName << "" << false;
    QTest::newRow("folder takes no new entry, file writable: in place") << Case::UnwritableFolder << "" << true;
    QTest::newRow("a folder of that name: refused") << Case::FolderOfThatName << "save error!!-1" << false;
    QTest::newRow("sticky folder, another user's writable file: in place") << Case::StickyOthersWritable << "" << true;
    QTest::newRow("sticky folder, another user's read-only file: refused")
        << Case::StickyOthersReadOnly << "save error!!-1" << false;
    QTest::newRow("sticky folder, a third user's symbolic link: not followed")
        << Case::StickyStrangersLink << "save error!!-1" << false;
    // 54 header bytes and 1000 pixel bytes fit below the limit.
    QTest::newRow("file-size limit: the old file stays") << Case::NoRoom << "save error!!1000" << false;
    QTest::newRow("file-size limit, in place: the old file stays") << Case::NoRoomInPlace << "save error!!1000" << true;
}

void TestManualSave::replace()
{
    QFETCH(Case, kind);
    QFETCH(QString, text);
    QFETCH(bool, inPlace);

    const bool otherUser =
        kind == Case::StickyOthersWritable || kind == Case::StickyOthersReadOnly || kind == Case::StickyStrangersLink;
    if (otherUser && !m_saver.switchUser)
        CANNOT_RUN("needs a file of another user: runs when the tests run as root");

    // The saving user must reach the folders: when the save runs as nobody, they go in that
    // user's own temporary folder (nobody has no TMPDIR), not in ours, which may be a private
    // 0700 folder of the user the tests run as.
    QTemporaryDir work(m_saver.switchUser ? QStringLiteral("/tmp/lumidex-manualsave-XXXXXX")
                                          : QDir::temp().filePath(QStringLiteral("lumidex-manualsave-XXXXXX")));
    QVERIFY(work.isValid());
    QCOMPARE(::chmod(QFile::encodeName(work.path()).constData(), 0755), 0);
    const QString pictures = work.filePath(QStringLiteral("pictures"));
    const QString elsewhere = work.filePath(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkdir(pictures));
    QVERIFY(QDir().mkdir(elsewhere));
    const uid_t uid = m_saver.uid;
    const gid_t gid = m_saver.gid;
    own(elsewhere, uid, gid, 0755);
    own(pictures, uid, gid, 0755);

    // The old picture is longer than the new one: what is written in place must not keep its tail.
    const QByteArray old(300000, 'o');
    QString path = pictures + QStringLiteral("/PIC.BMP"); // what the user chose
    QString file = path;                                  // where the picture must land
    bool existed = true;
    rlim_t limit = NoLimit;
    const auto oldFile = [&](const QString &at, uid_t owner, gid_t group, mode_t mode) {
        QVERIFY(writeFile(at, old));
        own(at, owner, group, mode);
    };
    switch (kind) {
    case Case::Symlink:
        file = elsewhere + QStringLiteral("/REAL.BMP");
        oldFile(file, uid, gid, 0640);
        QVERIFY(QFile::link(QStringLiteral("../elsewhere/REAL.BMP"), path));
        break;
    case Case::DanglingSymlink:
        file = elsewhere + QStringLiteral("/NEW.BMP");
        existed = false;
        QVERIFY(QFile::link(QStringLiteral("../elsewhere/NEW.BMP"), path));
        break;
    case Case::HardLink:
    case Case::NoRoomInPlace:
        oldFile(path, uid, gid, 0644);
        QCOMPARE(::link(QFile::encodeName(path).constData(),
                        QFile::encodeName(pictures + QStringLiteral("/OTHER.BMP")).constData()),
                 0);
        limit = kind == Case::NoRoomInPlace ? 54 + 1000 : NoLimit;
        break;
    case Case::ReadOnly:
        oldFile(path, uid, gid, 0444);
        break;
    case Case::PrivateMode:
        oldFile(path, uid, gid, 0600);
        break;
    case Case::LongName:
        path = file = pictures + QLatin1Char('/') + QString(246, QLatin1Char('P')) + QStringLiteral(".BMP");
        oldFile(path, uid, gid, 0644);
        break;
    case Case::LongNewName:
        path = file = pictures + QLatin1Char('/') + QString(251, QLatin1Char('N')) + QStringLiteral(".BMP");
        existed = false;
        break;
    case Case::UnwritableFolder:
        oldFile(path, uid, gid, 0644);
        own(pictures, uid, gid, 0555);
        break;
    case Case::FolderOfThatName:
        existed = false;
        QVERIFY(QDir().mkdir(path));
        own(path, uid, gid, 0755);
        break;
    case Case::StickyOthersWritable:
    case Case::StickyOthersReadOnly:
        own(pictures, 0, 0, 01777);
        oldFile(path, 0, 0, kind == Case::StickyOthersWritable ? 0666 : 0644);
        break;
    case Case::StickyStrangersLink:
        file = elsewhere + QStringLiteral("/MINE.BMP");
        oldFile(file, uid, gid, 0644);
        own(pictures, 0, 0, 01777);
        QVERIFY(QFile::link(QStringLiteral("../elsewhere/MINE.BMP"), path));
        QCOMPARE(::lchown(QFile::encodeName(path).constData(), 65533, 65533), 0);
        break;
    case Case::NoRoom:
        oldFile(path, uid, gid, 0644);
        limit = 54 + 1000;
        break;
    }
    struct stat before = {};
    if (existed)
        QVERIFY(nodeOf(file, before));
    const QStringList picturesBefore = entriesIn(pictures);
    const QStringList elsewhereBefore = entriesIn(elsewhere);

    QCOMPARE(saveAs(path, limit), text);

    const bool saved = text.isEmpty();
    if (kind == Case::FolderOfThatName) {
        QVERIFY(QFileInfo(path).isDir());
        QVERIFY(entriesIn(path).isEmpty());
    } else if (saved) {
        QVERIFY(readFile(file) == newPicture());
    } else {
        QVERIFY(readFile(file) == old);
    }
    if (existed) {
        struct stat after = {};
        QVERIFY(nodeOf(file, after));
        QCOMPARE(after.st_mode, before.st_mode);
        QCOMPARE(after.st_uid, before.st_uid);
        QCOMPARE(after.st_gid, before.st_gid);
        if (inPlace || !saved)
            QCOMPARE(after.st_ino, before.st_ino);
        else
            QVERIFY(after.st_ino != before.st_ino); // replaced whole, not written over
    }
    if (kind == Case::HardLink || kind == Case::NoRoomInPlace)
        QVERIFY(readFile(pictures + QStringLiteral("/OTHER.BMP")) == readFile(path));
    if (kind == Case::Symlink || kind == Case::DanglingSymlink || kind == Case::StickyStrangersLink)
        QVERIFY(QFileInfo(path).isSymLink());

    // Nothing of ours stays behind, in either folder.
    QStringList picturesAfter = picturesBefore;
    QStringList elsewhereAfter = elsewhereBefore;
    if (kind == Case::LongNewName)
        picturesAfter << QFileInfo(path).fileName();
    if (kind == Case::DanglingSymlink)
        elsewhereAfter << QStringLiteral("NEW.BMP");
    QCOMPARE(entriesIn(pictures), picturesAfter);
    QCOMPARE(entriesIn(elsewhere), elsewhereAfter);

    own(pictures, geteuid(), getegid(), 0755); // so that the folder can be removed
}

void TestManualSave::syncedBeforeRenamed()
{
    if (QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty())
        CANNOT_RUN("strace is not installed");
    // The old picture is replaced by a rename: the new file's bytes must be on the disk first.
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString path = work.filePath(QStringLiteral("PIC.BMP"));
    QVERIFY(writeFile(path, QByteArray(300000, 'o')));
    const TracedSyncs traced = traceSyncBeforeRename(QStringLiteral(SAVEHELPER), {path, QString::number(PixelByte)},
                                                     QStringLiteral("PIC.BMP"));
    QVERIFY2(traced.problem.isEmpty(), qPrintable(traced.problem + QLatin1Char('\n') + traced.log));
    QCOMPARE(QFileInfo(path).size(), qint64(BitmapFileBytes));
}

QTEST_GUILESS_MAIN(TestManualSave)
#include "tst_manualsave.moc"
