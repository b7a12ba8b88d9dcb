// SPDX-License-Identifier: MIT
// What a serial receiver set to one bit rate makes of bytes sent at another: each frame (a
// start bit, 8 data bits from the lowest, a stop bit) is sampled in the middle of the
// receiver's own bit times. A frame whose stop bit is low is a framing error, which a Linux
// tty drops as the port is set up here (IGNPAR); one that is low throughout is a break, which
// it delivers as a zero byte, after which the receiver waits for the line to rise.
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <numeric>

namespace LineSampling {

// Time runs in ticks of 1 / (2 x sent rate x receiver rate) s: a sent bit is 2 x receiver
// rate ticks long, half a received bit is sent rate ticks long.
struct Line
{
    const QByteArray &sent;
    qint64 sentBit; // ticks of one sent bit
    qint64 halfBit; // ticks of half a received bit

    [[nodiscard]] qint64 end() const { return qint64(sent.size()) * 10 * sentBit; }
    // The level at `t`: idle (high) before and after the bytes.
    [[nodiscard]] bool level(qint64 t) const
    {
        if (t < 0 || t >= end())
            return true;
        const qint64 bit = t / sentBit;
        const int inFrame = int(bit % 10);
        if (inFrame == 0)
            return false;
        if (inFrame == 9)
            return true;
        return (quint8(sent.at(qsizetype(bit / 10))) >> (inFrame - 1)) & 1;
    }
    // The first time from `t` on at which the line is `high` (or low); -1 when it stays
    // otherwise to the end of the bytes.
    [[nodiscard]] qint64 next(qint64 t, bool high) const
    {
        for (;;) {
            if (level(t) == high)
                return t;
            if (t >= end())
                return -1;
            t = (t / sentBit + 1) * sentBit; // levels change only where a sent bit begins
        }
    }
};

// The ticks between the times at which a receiver of `receiverRate` may begin to look for a
// frame in bytes sent at `sentRate`: every such time is a multiple of it.
[[nodiscard]] inline qint64 phaseStep(qint32 sentRate, qint32 receiverRate)
{
    return std::gcd(qint64(2) * receiverRate, qint64(sentRate));
}

// The bytes a receiver of `receiverRate` delivers from `sent`, sent back to back at
// `sentRate` after an idle line. The receiver starts looking for a start bit `startTicks`
// after the first one begins. With `knownOnly`, it stops at the first frame that would
// sample past the end of `sent`, where the line is not known; otherwise the line is idle
// after it.
[[nodiscard]] inline QByteArray seenAtRate(const QByteArray &sent, qint32 sentRate, qint32 receiverRate,
                                           qint64 startTicks = 0, bool knownOnly = false)
{
    const Line line{sent, qint64(2) * receiverRate, qint64(sentRate)};
    QByteArray seen;
    qint64 t = startTicks;
    for (;;) {
        const qint64 start = line.next(t, false);
        if (start < 0)
            return seen;
        const auto sample = [&](int bit) { return line.level(start + (2 * bit + 1) * line.halfBit); };
        const qint64 stopSample = start + 19 * line.halfBit;
        if (knownOnly && stopSample >= line.end())
            return seen;
        if (sample(0)) {
            t = start + line.halfBit; // a glitch, not a start bit
            continue;
        }
        quint8 byte = 0;
        for (int bit = 0; bit < 8; ++bit)
            byte = quint8(byte | (sample(bit + 1) ? 1 << bit : 0));
        if (sample(9)) {
            seen.append(char(byte));
            t = stopSample;
        } else if (byte == 0) {
            seen.append('\0');
            t = line.next(stopSample, true);
            if (t < 0 || (knownOnly && t >= line.end()))
                return seen;
        } else {
            t = stopSample; // a framing error: dropped
        }
    }
}

} // namespace LineSampling
