// SPDX-License-Identifier: MIT
// What the receiver saw and did, byte by byte, for a trace of the stream (lumidex-capture
// --trace). The reports come from the receiver's own steps, so a trace cannot disagree with
// what the program does; everyone else hears the reception session's signals. Every report
// carries a stream offset: bytes taken from the port before the thing reported begins.
#pragma once

#include <QByteArray>
#include <QtGlobal>

struct CaptureHeaderRecord;

class ReceiverObserver
{
public:
    virtual ~ReceiverObserver() = default;

    // A read took bytes from the port; `end` is the offset after them.
    virtual void bytesTaken(qint64 /*end*/) { }
    // The hunt skipped `count` bytes from `offset`; `first` holds the first few of them.
    // Reported when the synchronisation string is found, or by Receiver::reportUnfinished().
    virtual void strayBytesSkipped(qint64 /*offset*/, qint64 /*count*/, const QByteArray & /*first*/) { }
    // The synchronisation string begins at `offset`.
    virtual void syncFound(qint64 /*offset*/) { }
    // The rest of the greeting line: `count` bytes from `offset`, the first few in `first`.
    // `ended` once its carriage return (counted and kept) has come; otherwise what an
    // unfinished greeting holds so far (Receiver::reportUnfinished()).
    virtual void greetingReceived(qint64 /*offset*/, qint64 /*count*/, const QByteArray & /*first*/, bool /*ended*/) { }
    // The reply to the greeting, after its carriage return; `sent` is false when the port
    // refused it (the receiver then waits for another carriage return).
    virtual void replySent(qint64 /*offset*/, bool /*sent*/) { }
    virtual void headerReceived(qint64 /*offset*/, const CaptureHeaderRecord & /*header*/) { }
    // Line `line` (0 for the first) of the current picture is complete; `drawn` is false for
    // lines past the 240th, which have no row and are dropped.
    virtual void lineReceived(qint64 /*offset*/, qint32 /*line*/, bool /*drawn*/) { }
    // The announced total ended the picture inside line `line`: its `bytes` are dropped.
    virtual void lineCutShort(qint64 /*offset*/, qint32 /*line*/, int /*bytes*/) { }
    // Picture `number` (1 for the receiver's first) is complete; its bytes end at `offset`.
    virtual void pictureCompleted(qint64 /*offset*/, qint64 /*number*/) { }
};

// A run of bytes the receiver skips (the hunt's stray bytes, the greeting line), kept for an
// observer: where it began, how long it is and its first few bytes.
struct ObservedRun
{
    static constexpr qsizetype KeptBytes = 64;

    void restart(qint64 at)
    {
        offset = at;
        count = 0;
        first.clear();
    }
    void take(quint8 byte)
    {
        if (first.size() < KeptBytes)
            first.append(char(byte));
        ++count;
    }

    qint64 offset = 0;
    qint64 count = 0;
    QByteArray first;
};
