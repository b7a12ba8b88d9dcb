// SPDX-License-Identifier: MIT
#include "streamposition.h"

#include "picture/linerenderer.h"

// Caps a read at the end of the current header or line, so later bytes stay unread.
int StreamPosition::bytesWanted() const
{
    switch (phase) {
    case rsSync:
    case rsLineEnd:
        return 1;
    case rsHeader:
        return CaptureHeaderBytes - headerBytes;
    // With 600 of 640 bytes in, this gives 40.
    case rsData:
        return LineBytes - lineBytes;
    default:
        return 0;
    }
}
