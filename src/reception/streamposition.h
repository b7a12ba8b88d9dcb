// SPDX-License-Identifier: MIT
// Where the receiver is in the device's byte stream, as one value: its phase, the picture and
// line under way, how much of the header or line has come, and what lies behind it. Whoever
// shows progress or tells where a stream ended reads this, never the receiver's own fields.
#pragma once

#include <QtGlobal>

enum ReceiveStateValue : quint8 {
    rsClosed = 0,  // no port open; a step does nothing
    rsArm = 1,     // the next step prepares the hunt for a new picture
    rsSync = 2,    // hunting the synchronisation string, one byte per step
    rsLineEnd = 3, // skipping the rest of the greeting line, then replying
    rsHeader = 4,  // collecting the 12 header bytes
    rsData = 5,    // collecting pixel lines of 640 bytes
};

inline constexpr int CaptureHeaderBytes = 12;

struct StreamPosition
{
    ReceiveStateValue phase = rsClosed;
    // Bytes taken from the port since the receiver was made: the offset of the next one.
    qint64 offset = 0;
    // Since the receiver was made: pictures completed, and lines dropped past the 240th row.
    qint64 picturesCompleted = 0;
    qint64 linesDropped = 0;
    // Characters of the synchronisation string matched so far.
    int syncMatched = 0;
    // Of the 12 header bytes, those received: some in rsHeader, all in rsData.
    int headerBytes = 0;
    // Of the total the header announces, the bytes counted so far (the header in advance).
    qint64 bytesReceived = 0;
    // The lines the header announced, a last short one included, and the complete lines of
    // the current picture; both of the last one, once it has completed, until the next
    // header is complete. In rsData also the bytes of the line under way.
    qint64 announcedLines = 0;
    qint32 line = 0;
    int lineBytes = 0;

    // The picture under way, or the next one between pictures; counted from 1.
    [[nodiscard]] qint64 picture() const { return picturesCompleted + 1; }
    // From the synchronisation string found to the picture's last byte.
    [[nodiscard]] bool insidePicture() const { return phase >= rsLineEnd; }
    // Most bytes the next read asks for: 1 while hunting or in the greeting, what the header
    // or the line still lacks, and 0 where a step reads nothing.
    [[nodiscard]] int bytesWanted() const;

    friend bool operator==(const StreamPosition &, const StreamPosition &) = default;
};
