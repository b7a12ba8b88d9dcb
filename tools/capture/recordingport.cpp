// SPDX-License-Identifier: MIT
#include "recordingport.h"

#include <cerrno>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

RecordingPort::RecordingPort(CommPort &inner, std::function<void(const QString &)> failed)
    : m_inner(inner)
    , m_failed(std::move(failed))
{
}

Failure RecordingPort::open(const QString &fileName)
{
    m_file.setFileName(fileName);
    // Unbuffered: each read is on disk before the receiver sees it, so a recording of a crash
    // holds every byte that led to it.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return Failure(QStringLiteral("%1: %2").arg(fileName, m_file.errorString()));
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        m_sizeLimit = qint64(limit.rlim_cur);
    return {};
}

Failure RecordingPort::finish()
{
    if (!m_file.isOpen())
        return {};
    m_file.close();
    return m_writeFailure;
}

int RecordingPort::ReadComm(quint8 *buffer, int count)
{
    const int n = m_inner.ReadComm(buffer, count);
    if (n > 0 && m_file.isOpen() && !m_writeFailure) {
        // Written here rather than through QFile, which gives no reason for a short write.
        const int fd = m_file.handle();
        for (int done = 0; done < n;) {
            // A write that starts at the file-size limit raises SIGXFSZ: the limit is named
            // without trying.
            qint64 room = n - done;
            if (m_sizeLimit >= 0)
                room = qMin(room, m_sizeLimit - m_recorded);
            const ssize_t written = room > 0 ? ::write(fd, buffer + done, size_t(room)) : -1;
            if (room <= 0)
                errno = EFBIG;
            if (written > 0) {
                done += int(written);
                m_recorded += written;
                continue;
            }
            if (written < 0 && errno == EINTR)
                continue;
            // Bytes after a gap would make a recording that replays wrongly: it ends here.
            m_writeFailure =
                Failure(QStringLiteral("%1: %2").arg(m_file.fileName(), QString::fromLocal8Bit(std::strerror(errno))));
            if (m_failed)
                m_failed(m_writeFailure.text());
            break;
        }
    }
    return n;
}
