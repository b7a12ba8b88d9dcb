// SPDX-License-Identifier: MIT
#include "receptionprogress.h"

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

void ReceptionProgress::follow(const StreamPosition &at)
{
    m_announcedLines = at.announcedLines;
    m_linesReceived = at.line;
    // Offsets only grow; 0 is a stream from which nothing was taken yet.
    const qint64 end = at.offset;
    if (end <= qMax<qint64>(m_lastEnd, 0))
        return;
    const qint64 now = m_clock();
    // After a quiet spell the rate starts afresh with these bytes, rather than spreading
    // them over the silence before.
    if (m_lastEnd < 0 || now - m_lastByteMs >= RateWindowMs) {
        m_windowStartMs = now;
        m_windowStartBytes = m_lastEnd < 0 ? end : m_lastEnd;
    }
    m_lastEnd = end;
    m_lastByteMs = now;
}
