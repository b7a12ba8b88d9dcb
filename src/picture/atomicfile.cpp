#include "atomicfile.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#endif

AtomicFile::AtomicFile(QString path)
    : m_path(std::move(path))
{
}

AtomicFile::~AtomicFile()
{
#ifdef Q_OS_LINUX
    if (m_fd >= 0)
        ::close(m_fd); // an unnamed file vanishes with its last descriptor
#endif
    if (m_fallback)
        m_fallback->cancelWriting();
}

bool AtomicFile::open()
{
#ifdef Q_OS_LINUX
    // The finished file is linked in through /proc/self/fd; without procfs (a chroot, a bare
    // container) every commit would fail, so the fallback writes the file there.
    static const bool procfsMounted = ::access("/proc/self/fd", X_OK) == 0;
    if (procfsMounted) {
        const QByteArray folder = QFile::encodeName(QFileInfo(m_path).absolutePath());
        m_fd = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (m_fd >= 0)
            return true;
        // Only a file system without unnamed files takes the fallback; a missing or unwritable
        // folder fails here as it would there.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return false;
    }
#endif
    m_fallback = std::make_unique<QSaveFile>(m_path);
    return m_fallback->open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 AtomicFile::write(const char *bytes, qint64 count)
{
    if (m_fallback)
        return m_fallback->write(bytes, count);
#ifdef Q_OS_LINUX
    qint64 written = 0;
    while (written < count) {
        const ssize_t n = ::write(m_fd, bytes + written, size_t(count - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return written > 0 ? written : -1;
        written += n;
    }
    return written;
#else
    Q_UNUSED(bytes);
    Q_UNUSED(count);
    return -1;
#endif
}

bool AtomicFile::commit()
{
    if (m_fallback) {
        const bool done = m_fallback->commit();
        m_fallback.reset();
        return done;
    }
#ifdef Q_OS_LINUX
    if (m_fd < 0)
        return false;
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", m_fd);
    const QByteArray target = QFile::encodeName(m_path);
    bool done = ::linkat(AT_FDCWD, self, AT_FDCWD, target.constData(), AT_SYMLINK_FOLLOW) == 0;
    if (!done && errno == EEXIST) {
        // Replacing a file: keep its permissions, link under a unique name, then rename
        // over it, which swaps the two in one step.
        struct stat existing {};
        if (::stat(target.constData(), &existing) == 0)
            ::fchmod(m_fd, existing.st_mode & 07777);
        std::random_device random;
        for (int attempt = 0; attempt < 16 && !done; ++attempt) {
            const QByteArray temporary = target + '.' + QByteArray::number(random(), 36);
            if (::linkat(AT_FDCWD, self, AT_FDCWD, temporary.constData(), AT_SYMLINK_FOLLOW) != 0) {
                if (errno == EEXIST)
                    continue;
                break;
            }
            done = ::rename(temporary.constData(), target.constData()) == 0;
            if (!done)
                ::unlink(temporary.constData());
            break;
        }
    }
    const bool closed = ::close(m_fd) == 0;
    m_fd = -1;
    return done && closed;
#else
    return false;
#endif
}
