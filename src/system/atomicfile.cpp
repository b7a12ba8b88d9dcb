// SPDX-License-Identifier: MIT
#include "atomicfile.h"

#include <QFile>
#include <QHashFunctions>
#include <QMutex>
#include <QRandomGenerator>

#include <array>
#include <atomic>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <utility>

namespace {

constexpr int MaxLinkHops = 40;
constexpr int MaxPieces = 8;
constexpr int NameAttempts = 16;
// A save takes milliseconds; a temporary file this old belongs to a save that was cut short.
constexpr time_t StaleSeconds = 60;
const QByteArray TemporaryPrefix = ".lumidex-";
const QByteArray TemporarySuffix = ".tmp";
constexpr int TemporaryRandomChars = 12;

QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArray(".");
    return slash == 0 ? QByteArray("/") : path.left(slash);
}

QByteArray fileNameOf(const QByteArray &path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

// Short whatever the target's name, so it never passes the file system's name limit.
QByteArray randomTemporaryName()
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray name = TemporaryPrefix;
    for (int i = 0; i < TemporaryRandomChars; ++i)
        name += letters[QRandomGenerator::global()->bounded(36)];
    return name + TemporarySuffix;
}

QByteArray selfPath(int fd)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    return QByteArray(path);
}

qint64 fileSizeLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return -1;
    return qint64(limit.rlim_cur);
}

// Follows symbolic links to the file they end at, which may not exist yet.
bool resolveLinks(QByteArray path, QByteArray &resolved, int &error)
{
    for (int hop = 0; hop <= MaxLinkHops; ++hop) {
        struct stat info = {};
        if (::lstat(path.constData(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            resolved = path;
            return true;
        }
        // As the kernel does for opens: in a sticky folder anyone may write, a link of a third
        // user is not followed (it may point at any file of ours).
        struct stat folder = {};
        if (::stat(folderOf(path).constData(), &folder) == 0 && (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH)
            && info.st_uid != folder.st_uid && info.st_uid != ::geteuid()) {
            error = EACCES;
            return false;
        }
        char target[PATH_MAX];
        const ssize_t length = ::readlink(path.constData(), target, sizeof target);
        if (length < 0 || length == ssize_t(sizeof target)) {
            error = length < 0 ? errno : ENAMETOOLONG;
            return false;
        }
        const QByteArray link(target, length);
        path = link.startsWith('/') ? link : folderOf(path) + '/' + link;
    }
    error = ELOOP;
    return false;
}

// When a folder was last looked through for stale temporary files, by the hash of its name.
struct FolderLook
{
    size_t folderHash = 0;
    qint64 at = 0;
    bool used = false;
};

// Named temporary files of saves cut short are removed once a minute old. A folder is looked
// through at most once a minute, so that saving many pictures costs one look-up each.
void removeStaleTemporaries(const QByteArray &folder)
{
    // Nothing here allocates, so that a save under a tight memory limit fails only where it
    // can say so; and nothing here is destroyed at exit, when a save given up on a hanging
    // drive, or the settings written from an exit handler, may still come here. Two folders of
    // one hash share a look, which only puts one's sweep off by a minute.
    static QBasicMutex mutex;
    static std::array<FolderLook, 16> looks;
    static size_t nextLook = 0;
    timespec monotonic{};
    ::clock_gettime(CLOCK_MONOTONIC, &monotonic);
    const size_t folderHash = qHash(folder);
    {
        const QMutexLocker lock(&mutex);
        FolderLook *look = nullptr;
        for (FolderLook &known : looks) {
            if (known.used && known.folderHash == folderHash)
                look = &known;
        }
        if (look && monotonic.tv_sec - look->at < StaleSeconds)
            return;
        if (!look) {
            look = &looks[nextLook];
            nextLook = (nextLook + 1) % looks.size();
        }
        *look = {folderHash, qint64(monotonic.tv_sec), true};
    }
    const int listFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0)
        return;
    DIR *list = ::fdopendir(listFd);
    if (!list) {
        ::close(listFd);
        return;
    }
    const time_t staleBefore = std::time(nullptr) - StaleSeconds;
    while (const dirent *entry = ::readdir(list)) {
        if (!AtomicFile::isTemporaryName(QByteArray(entry->d_name)))
            continue;
        struct stat info = {};
        if (::fstatat(listFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode)
            && info.st_mtime < staleBefore)
            ::unlinkat(listFd, entry->d_name, 0);
    }
    ::closedir(list);
}

// Links the unnamed file `fd` in under `target`. Straight from the descriptor where the kernel
// lets its opener do that (Linux 6.10 on), which spares a walk through /proc; else by its
// /proc path.
int linkIn(int fd, const QByteArray &target)
{
    static std::atomic<bool> fromDescriptor = true;
    if (fromDescriptor.load(std::memory_order_relaxed)) {
        if (::linkat(fd, "", AT_FDCWD, target.constData(), AT_EMPTY_PATH) == 0)
            return 0;
        // Older kernels refuse it without a capability, with ENOENT.
        if (errno != ENOENT)
            return -1;
    }
    const int result = ::linkat(AT_FDCWD, selfPath(fd).constData(), AT_FDCWD, target.constData(), AT_SYMLINK_FOLLOW);
    if (result == 0)
        fromDescriptor.store(false, std::memory_order_relaxed);
    return result;
}

// The folder's entries on the disk: the name just linked in survives a power cut.
bool syncFolderOf(const QByteArray &path)
{
    const int fd = ::open(folderOf(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    errno = error;
    return synced;
}

} // namespace

bool AtomicFile::isTemporaryName(const QByteArray &name)
{
    if (name.size() != TemporaryPrefix.size() + TemporaryRandomChars + TemporarySuffix.size()
        || !name.startsWith(TemporaryPrefix) || !name.endsWith(TemporarySuffix))
        return false;
    for (const char c : name.mid(TemporaryPrefix.size(), TemporaryRandomChars)) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

AtomicFile::AtomicFile(const QString &path, Mode mode)
    : AtomicFile(QFile::encodeName(path), mode)
{
}

AtomicFile::AtomicFile(QByteArray path, Mode mode)
    : m_path(std::move(path))
    , m_mode(mode)
{
}

AtomicFile::~AtomicFile()
{
    discard();
    if (m_folderFd >= 0)
        ::close(m_folderFd);
}

bool AtomicFile::fail(int error)
{
    m_error = error;
    discard();
    return false;
}

void AtomicFile::discard()
{
    if (m_fd >= 0)
        ::close(m_fd); // an unnamed file vanishes with its last descriptor
    m_fd = -1;
    if (!m_temporaryName.isEmpty() && m_folderFd >= 0)
        ::unlinkat(m_folderFd, m_temporaryName.constData(), 0);
    m_temporaryName.clear();
    m_inPlaceBytes.clear();
}

bool AtomicFile::open()
{
    m_sizeLimit = fileSizeLimit();
    struct stat old = {};
    if (m_mode != Mode::CreateOnly) {
        int error = 0;
        if (!resolveLinks(m_path, m_target, error))
            return fail(error);
        if (::lstat(m_target.constData(), &old) == 0) {
            m_targetExists = true;
            // A folder or a device of that name is not ours to replace.
            if (!S_ISREG(old.st_mode))
                return fail(S_ISDIR(old.st_mode) ? EISDIR : EINVAL);
            // Renaming needs only the folder's permission; replacing needs the file's.
            if (::faccessat(AT_FDCWD, m_target.constData(), W_OK, AT_EACCESS) != 0)
                return fail(errno);
        } else if (errno != ENOENT) {
            return fail(errno);
        }
        m_folder = folderOf(m_target);
    } else {
        m_folder = folderOf(m_path);
    }

    removeStaleTemporaries(m_folder);
    // An automatic save into a folder that takes unnamed files needs no descriptor of the folder.
    if (m_mode != Mode::CreateOnly && !openFolder())
        return false;

    const bool mayWriteInPlace = m_mode == Mode::Replace;
    // A rename would cut the other names of a hard-linked file loose: write it in place.
    if (mayWriteInPlace && m_targetExists && old.st_nlink > 1)
        return openInPlace();
    if (!openTemporary()) {
        // The folder takes no new entry, but the file itself may be writable.
        if (mayWriteInPlace && m_targetExists && (m_error == EACCES || m_error == EPERM))
            return openInPlace();
        return false;
    }
    if (m_targetExists && !keepOldIdentity()) {
        if (!mayWriteInPlace)
            return fail(errno);
        discard();
        return openInPlace();
    }
    return true;
}

bool AtomicFile::openFolder()
{
    m_folderFd = ::open(m_folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return m_folderFd >= 0 || fail(errno);
}

bool AtomicFile::openTemporary()
{
    // Unnamed files are linked in through /proc/self/fd; without procfs (a chroot, a bare
    // container) they could not be, so a named one is used there.
    static const bool procfsMounted = ::access("/proc/self/fd", X_OK) == 0;
    if (procfsMounted) {
        constexpr int Flags = O_TMPFILE | O_RDWR | O_CLOEXEC;
        m_fd = m_folderFd >= 0 ? ::openat(m_folderFd, ".", Flags, 0666) : ::open(m_folder.constData(), Flags, 0666);
        if (m_fd >= 0)
            return true;
        // Only a file system without unnamed files takes the named way; a missing or
        // unwritable folder fails here as it would there.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return fail(errno);
    }
    if (m_folderFd < 0 && !openFolder())
        return false;
    for (int attempt = 0; attempt < NameAttempts; ++attempt) {
        const QByteArray name = randomTemporaryName();
        m_fd = ::openat(m_folderFd, name.constData(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (m_fd >= 0) {
            m_temporaryName = name;
            return true;
        }
        if (errno != EEXIST)
            return fail(errno);
    }
    return fail(EEXIST);
}

// The new file takes the old one's owner and mode (a private picture stays private); false
// when the owner cannot be kept, unless only a rename may put the file in place.
bool AtomicFile::keepOldIdentity()
{
    struct stat old = {};
    struct stat mine = {};
    if (::stat(m_target.constData(), &old) != 0 || ::fstat(m_fd, &mine) != 0)
        return false;
    if ((mine.st_uid != old.st_uid || mine.st_gid != old.st_gid) && ::fchown(m_fd, old.st_uid, old.st_gid) != 0
        && m_mode != Mode::ReplaceByRename)
        return false;
    return ::fchmod(m_fd, old.st_mode & 07777) == 0;
}

bool AtomicFile::openInPlace()
{
    // Opening for writing (without truncating) proves that the file may be written; nothing
    // reaches it before the whole new content is there and its room is reserved.
    m_inPlace = true;
    m_fd = ::open(m_target.constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY);
    if (m_fd < 0)
        return fail(errno);
    struct stat info = {};
    if (::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode))
        return fail(EINVAL);
    return true;
}

qint64 AtomicFile::write(const char *bytes, qint64 count)
{
    return write({QByteArrayView(bytes, count)});
}

qint64 AtomicFile::write(std::initializer_list<QByteArrayView> pieces)
{
    Q_ASSERT(pieces.size() <= size_t(MaxPieces));
    if (m_fd < 0)
        return -1;
    qint64 count = 0;
    for (const QByteArrayView piece : pieces)
        count += piece.size();
    // A write that starts at the file-size limit raises SIGXFSZ; stop short of it instead.
    qint64 room = count;
    if (m_sizeLimit >= 0)
        room = qBound(qint64(0), m_sizeLimit - m_written, count);
    qint64 written = 0;
    if (m_inPlace) {
        for (const QByteArrayView piece : pieces) {
            const qint64 take = qMin(piece.size(), room - written);
            m_inPlaceBytes.append(piece.data(), take);
            written += take;
        }
    } else {
        iovec io[MaxPieces];
        int used = 0;
        qint64 planned = 0;
        for (const QByteArrayView piece : pieces) {
            const qint64 take = qMin(piece.size(), room - planned);
            if (take <= 0 || used == MaxPieces)
                break;
            io[used++] = {const_cast<char *>(piece.data()), size_t(take)};
            planned += take;
        }
        int first = 0;
        while (written < planned) {
            const ssize_t n = ::writev(m_fd, io + first, used - first);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                m_error = n < 0 ? errno : ENOSPC;
                break;
            }
            written += n;
            // A short write goes on where it stopped.
            for (size_t left = size_t(n); left > 0;) {
                const size_t done = qMin(left, io[first].iov_len);
                io[first].iov_base = static_cast<char *>(io[first].iov_base) + done;
                io[first].iov_len -= done;
                left -= done;
                if (io[first].iov_len == 0)
                    ++first;
            }
        }
    }
    m_written += written;
    if (written < count && m_error == 0)
        m_error = EFBIG;
    return written > 0 || count == 0 ? written : -1;
}

bool AtomicFile::commit()
{
    if (m_fd < 0 || m_mode == Mode::CreateOnly)
        return false;
    return m_inPlace ? commitInPlace() : commitReplace();
}

bool AtomicFile::commitInPlace()
{
    const qint64 size = m_inPlaceBytes.size();
    // Reserving the room first means a full disk is found before the old content is touched.
    if (size > 0 && ::fallocate(m_fd, FALLOC_FL_KEEP_SIZE, 0, size) != 0 && errno != EOPNOTSUPP && errno != ENOSYS)
        return fail(errno);
    qint64 written = 0;
    while (written < size) {
        const ssize_t n = ::pwrite(m_fd, m_inPlaceBytes.constData() + written, size_t(size - written), written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail(n < 0 ? errno : ENOSPC);
        written += n;
    }
    if (::ftruncate(m_fd, size) != 0 || ::fdatasync(m_fd) != 0)
        return fail(errno);
    const int fd = std::exchange(m_fd, -1);
    m_inPlaceBytes.clear();
    return ::close(fd) == 0 || fail(errno);
}

bool AtomicFile::commitReplace()
{
    // The old file or the new one, whole, even after a power cut.
    if ((m_targetExists || m_mode == Mode::ReplaceByRename) && ::fdatasync(m_fd) != 0)
        return fail(errno);
    if (m_temporaryName.isEmpty()) {
        // An unnamed file gets a short name beside the target, then takes the target's place.
        const QByteArray self = selfPath(m_fd);
        for (int attempt = 0; attempt < NameAttempts && m_temporaryName.isEmpty(); ++attempt) {
            const QByteArray name = randomTemporaryName();
            if (::linkat(AT_FDCWD, self.constData(), m_folderFd, name.constData(), AT_SYMLINK_FOLLOW) == 0)
                m_temporaryName = name;
            else if (errno != EEXIST)
                return fail(errno);
        }
        if (m_temporaryName.isEmpty())
            return fail(EEXIST);
    }
    if (!(m_unchanged ? swapIntoPlace() : renameIntoPlace()))
        return false; // the temporary name goes with it
    const int fd = std::exchange(m_fd, -1);
    return ::close(fd) == 0 || fail(errno);
}

bool AtomicFile::renameIntoPlace()
{
    if (::renameat(m_folderFd, m_temporaryName.constData(), m_folderFd, fileNameOf(m_target).constData()) != 0)
        return fail(errno);
    m_temporaryName.clear();
    return true;
}

bool AtomicFile::swapIntoPlace()
{
    const QByteArray name = fileNameOf(m_target);
    if (!m_unchanged(m_folderFd, name.constData()))
        return fail(EAGAIN);
    const char *const temporary = m_temporaryName.constData();
    if (::renameat2(m_folderFd, temporary, m_folderFd, name.constData(), RENAME_EXCHANGE) == 0) {
        // The old file now has the temporary name: a file that replaced the one looked at above
        // in the moment since goes back, unless a newer one has taken the place again.
        if (m_unchanged(m_folderFd, temporary)) {
            ::unlinkat(m_folderFd, temporary, 0);
            m_temporaryName.clear();
            return true;
        }
        struct stat mine = {};
        struct stat there = {};
        if (::fstat(m_fd, &mine) == 0 && ::fstatat(m_folderFd, name.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0
            && mine.st_dev == there.st_dev && mine.st_ino == there.st_ino)
            ::renameat2(m_folderFd, temporary, m_folderFd, name.constData(), RENAME_EXCHANGE);
        return fail(EAGAIN);
    }
    if (errno == ENOENT) {
        // Nothing to swap with: the name must still be free when the file takes it.
        if (::renameat2(m_folderFd, temporary, m_folderFd, name.constData(), RENAME_NOREPLACE) == 0) {
            m_temporaryName.clear();
            return true;
        }
        if (errno == EEXIST)
            return fail(EAGAIN);
    }
    // A file system that swaps nothing: the look above must do.
    if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)
        return renameIntoPlace();
    return fail(errno);
}

// Neither an exclusive rename nor a hard link (FAT through FUSE, SMB shares): the name is
// claimed by creating it, which only one process can, and the complete file then takes the
// place of that empty claim. Only a crash between the two steps leaves the claim behind.
int AtomicFile::claimAndRename(const QByteArray &target)
{
    const int claim = ::open(target.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (claim < 0)
        return -1;
    ::close(claim);
    if (::renameat(m_folderFd, m_temporaryName.constData(), AT_FDCWD, target.constData()) == 0)
        return 0;
    const int error = errno;
    ::unlink(target.constData());
    errno = error;
    return -1;
}

AtomicFile::Commit AtomicFile::commit(const QString &path)
{
    if (m_fd < 0 || m_mode != Mode::CreateOnly)
        return Commit::Failed;
    const QByteArray target = QFile::encodeName(path);
    // The data first: a name linked in before its data is on the disk may name an empty file
    // after a power cut.
    if (m_syncOnCommit && !m_dataSynced) {
        if (::fdatasync(m_fd) != 0) {
            fail(errno);
            return Commit::Failed;
        }
        m_dataSynced = true;
    }
    int result = 0;
    if (m_temporaryName.isEmpty()) {
        result = linkIn(m_fd, target);
    } else {
        result = ::renameat2(m_folderFd, m_temporaryName.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE);
        if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // No exclusive rename here: a hard link fails just as well on a name that exists.
            result = ::linkat(m_folderFd, m_temporaryName.constData(), AT_FDCWD, target.constData(), 0);
            if (result == 0)
                ::unlinkat(m_folderFd, m_temporaryName.constData(), 0);
            else if (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS)
                result = claimAndRename(target);
        }
        if (result == 0)
            m_temporaryName.clear();
    }
    if (result != 0) {
        if (errno == EEXIST)
            return Commit::NameTaken;
        fail(errno);
        return Commit::Failed;
    }
    const int fd = std::exchange(m_fd, -1);
    if (::close(fd) != 0) {
        m_error = errno;
        return Commit::Failed;
    }
    if (m_syncOnCommit && !syncFolderOf(target)) {
        m_error = errno;
        return Commit::Failed;
    }
    return Commit::Done;
}
