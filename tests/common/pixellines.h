// SPDX-License-Identifier: MIT
// Lines of 5-6-5 words as the capture device sends them, for tests that draw them.
#pragma once

#include "picture/framestore.h"

#include <QByteArray>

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
