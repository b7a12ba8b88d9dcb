// SPDX-License-Identifier: MIT
#include "memoryport.h"

#include "capturetext.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <unistd.h>

namespace {
// Feeds the bytes of a file or of standard input to a reader, holding one chunk in memory at a
// time. load opens the source and fills the first chunk; ReadComm then copies from the chunk and
// calls refill only when it is used up. refill remembers the end or failure it met, so later reads
// get the same answer without touching the source again.
[[nodiscard]] QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}
} // namespace

Failure MemoryPort::load(const QString &fileName)
{
    const bool fromStdin = fileName == QLatin1String("-");
    m_shownName = fromStdin ? CaptureText::tr("standard input") : fileName;
    if (!fromStdin && QFileInfo(fileName).isDir())
        return Failure(CaptureText::tr("%1: is a folder").arg(m_shownName));

    if (fromStdin) {
        m_fd = STDIN_FILENO;
    } else {
        m_fd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_CLOEXEC);
        if (m_fd < 0)
            return Failure(QStringLiteral("%1: %2").arg(m_shownName, systemError(errno)));
        // Stays unset for standard input, which the destructor therefore leaves open.
        m_ownsFd = true;
#ifdef POSIX_FADV_SEQUENTIAL
        ::posix_fadvise(m_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    }
    // Under an address-space limit a smaller chunk costs only more reads.
    for (int bytes = ChunkBytes; m_chunk.isEmpty(); bytes /= 16) {
        try {
            m_chunk.resize(bytes);
        } catch (const std::bad_alloc &) {
            if (bytes < 4096)
                return Failure(CaptureText::tr("not enough memory to read %1").arg(m_shownName));
        }
    }
    // The first chunk now, so that a source that cannot be read at all fails before the run.
    if (!refill())
        return m_failure;
    return {};
}

MemoryPort::~MemoryPort()
{
    if (m_ownsFd)
        ::close(m_fd);
}

bool MemoryPort::refill()
{
    m_chunkPosition = 0;
    m_chunkLength = 0;
    if (m_atEnd || m_fd < 0)
        return false;
    for (;;) {
        const ssize_t n = ::read(m_fd, m_chunk.data(), size_t(m_chunk.size()));
        if (n > 0) {
            m_chunkLength = int(n);
            return true;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // Covers a failure as well as the end; m_failure tells them apart. An empty source leaves
        // it unset, so load still succeeds.
        m_atEnd = true;
        if (n < 0)
            m_failure = Failure(QStringLiteral("%1: %2").arg(m_shownName, systemError(errno)));
        return false;
    }
}

int MemoryPort::ReadComm(quint8 *buffer, int count)
{
    if (m_chunkPosition >= m_chunkLength && !refill())
        return m_failure ? -1 : 0;
    // With 10 bytes left in the chunk, a request for 64 returns 10; the next call refills.
    const int n = std::min(count, m_chunkLength - m_chunkPosition);
    std::memcpy(buffer, m_chunk.constData() + m_chunkPosition, size_t(n));
    m_chunkPosition += n;
    m_position += n;
    return n;
}

int MemoryPort::WriteComm(const quint8 *bytes, int count)
{
    // The bytes are dropped but reported as written in full, so the caller sees no short write.
    Q_UNUSED(bytes);
    return count;
}
