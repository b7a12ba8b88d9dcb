// SPDX-License-Identifier: MIT
// The progress of the picture under way, as the window and the capture tool show it: the
// lines its header announced, the lines received so far, the rate of the line and how long it
// has been quiet. It follows where the stream is after each pass of steps, at the granularity
// of a pass; the clock is injected, so that a test can move time.
#pragma once

#include "streamposition.h"

#include <functional>

class ReceptionProgress
{
public:
    // Milliseconds on a clock that never goes back.
    using Clock = std::function<qint64()>;

    // The rate is taken over windows of this length.
    static constexpr qint64 RateWindowMs = 1000;
    // A picture whose line has been quiet this long is stalled.
    static constexpr qint64 StallMs = 3000;

    // Without a clock, the system's monotonic one.
    explicit ReceptionProgress(Clock clock = {});

    // Of the picture whose header came last.
    [[nodiscard]] qint64 announcedLines() const { return m_announcedLines; }
    [[nodiscard]] qint64 linesReceived() const { return m_linesReceived; }
    // Over the last whole window that sample() closed; 0 before the first.
    [[nodiscard]] qint64 bytesPerSecond() const { return m_bytesPerSecond; }
    // Since the last byte (since this object was made, before any).
    [[nodiscard]] qint64 quietMs() const;
    [[nodiscard]] bool stalled() const { return quietMs() >= StallMs; }

    // Closes the rate's window once it has lasted RateWindowMs; call it regularly.
    void sample();

    // The stream is now `at`: the bytes taken since the last call count at this moment.
    void follow(const StreamPosition &at);

private:
    Clock m_clock;
    qint64 m_announcedLines = 0;
    qint64 m_linesReceived = 0;
    qint64 m_bytesPerSecond = 0;
    qint64 m_lastByteMs = 0;
    qint64 m_lastEnd = -1; // unknown before the first read
    qint64 m_windowStartMs = 0;
    qint64 m_windowStartBytes = 0;
};
