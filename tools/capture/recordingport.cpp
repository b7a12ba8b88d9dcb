// SPDX-License-Identifier: MIT
#include "recordingport.h"

RecordingPort::RecordingPort(CommPort &inner)
    : m_inner(inner)
{
}

QString RecordingPort::open(const QString &fileName)
{
    m_file.setFileName(fileName);
    // Unbuffered: each read is on disk before the receiver sees it, so a recording of a crash
    // holds every byte that led to it.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return QStringLiteral("%1: %2").arg(fileName, m_file.errorString());
    return {};
}

QString RecordingPort::finish()
{
    if (!m_file.isOpen())
        return {};
    const bool flushed = m_file.flush();
    const QString reason = m_writeFailed ? m_writeError : m_file.errorString();
    m_file.close();
    if (m_writeFailed || !flushed)
        return QStringLiteral("%1: %2").arg(m_file.fileName(), reason);
    return {};
}

int RecordingPort::ReadComm(quint8 *buffer, int count)
{
    const int n = m_inner.ReadComm(buffer, count);
    if (n > 0 && m_file.isOpen()) {
        if (m_file.write(reinterpret_cast<const char *>(buffer), n) != n && !m_writeFailed) {
            // The first failure is the real reason; later ones only repeat it.
            m_writeFailed = true;
            m_writeError = m_file.errorString();
        }
        m_recorded += n;
    }
    return n;
}
