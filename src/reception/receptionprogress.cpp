// SPDX-License-Identifier: MIT
#include "receptionprogress.h"

#include "receiver.h"

#include <QDeadlineTimer>

// Measures byte rate, silence and line counts from the receiver's reports. bytesTaken() records
// the latest offset and time, and sample() turns the offset's advance since the window began into
// a rate. The constructor reads the clock once, so silence counts from creation until bytes
// arrive.
ReceptionProgress::ReceptionProgress(Clock clock)
    : m_clock(clock ? std::move(clock) : Clock([] { return QDeadlineTimer::current().deadline(); }))
{
    m_lastByteMs = m_clock();
    m_windowStartMs = m_lastByteMs;
}

qint64 ReceptionProgress::quietMs() const
{
    return m_clock() - m_lastByteMs;
}

void ReceptionProgress::sample()
{
    const qint64 now = m_clock();
    const qint64 elapsed = now - m_windowStartMs;
    if (elapsed < RateWindowMs)
        return;
    // With 19200 bytes in 1250 ms the rate is 15360; the early return keeps the divisor at
    // RateWindowMs or more.
    const qint64 bytes = m_lastEnd < 0 ? 0 : m_lastEnd - m_windowStartBytes;
    m_bytesPerSecond = bytes * 1000 / elapsed;
    m_windowStartMs = now;
    m_windowStartBytes = qMax<qint64>(0, m_lastEnd);
}

void ReceptionProgress::bytesTaken(qint64 end)
{
    const qint64 now = m_clock();
    // After a quiet spell the rate starts afresh with these bytes, rather than spreading
    // them over the silence before.
    if (m_lastEnd < 0 || now - m_lastByteMs >= RateWindowMs) {
        m_windowStartMs = now;
        // The first read only sets the base, as `end` doesn't tell its size.
        m_windowStartBytes = m_lastEnd < 0 ? end : m_lastEnd;
    }
    m_lastEnd = end;
    m_lastByteMs = now;
}

void ReceptionProgress::headerReceived(qint64 offset, const CaptureHeaderRecord &header)
{
    Q_UNUSED(offset);
    m_announcedLines = header.announcedLines();
    m_linesReceived = 0;
}

void ReceptionProgress::lineReceived(qint64 offset, qint32 line, bool drawn)
{
    Q_UNUSED(offset);
    Q_UNUSED(drawn);
    m_linesReceived = qint64(line) + 1;
}
