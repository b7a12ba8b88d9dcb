// SPDX-License-Identifier: MIT
// Lines of 5-6-5 words as the capture device sends them, for tests that draw them.
#pragma once

#include "picture/linerenderer.h"

#include <QByteArray>
#include <QtGlobal>

// One colour across the picture, each word little-endian.
inline QByteArray uniformLine(quint16 word)
{
    QByteArray line;
    for (int x = 0; x < PictureWidth; ++x) {
        line.append(char(word & 0xFF));
        line.append(char(word >> 8));
    }
    return line;
}

// A line held in a QByteArray, as the renderer takes it; it must be 640 bytes.
inline ReceivedLine receivedLine(const QByteArray &line)
{
    Q_ASSERT(line.size() == LineBytes);
    return ReceivedLine(reinterpret_cast<const quint8 *>(line.constData()), LineBytes);
}
