// SPDX-License-Identifier: MIT
// What a saved picture file must hold, worked out here from the 5-6-5 words on the line,
// apart from the program's own conversion, so that the tests compare against a second opinion.
#pragma once

#include "referencecolour.h"

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>

namespace ExpectedBitmap {

inline constexpr int Width = 320;
inline constexpr int Height = 240;
inline constexpr int WireLineBytes = Width * 2;
inline constexpr int WirePixelBytes = WireLineBytes * Height; // 153600
inline constexpr int FileBytes = 54 + Width * Height * 3;     // 230454

// `lines`: 240 lines of 640 bytes, top row first, little-endian 5-6-5 words.
inline QByteArray fileFor(const QByteArray &lines)
{
    QByteArray file;
    QDataStream out(&file, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    // File header, then the 40-byte information header of an uncompressed bottom-up picture.
    out.writeRawData("BM", 2);
    out << quint32(FileBytes) << quint32(0) << quint32(54);
    out << quint32(40) << qint32(Width) << qint32(Height) << quint16(1) << quint16(24);
    for (int i = 0; i < 6; ++i)
        out << quint32(0);

    for (int row = Height - 1; row >= 0; --row) {
        const QByteArray pixels = referenceBgrRow(lines.mid(row * WireLineBytes, WireLineBytes));
        out.writeRawData(pixels.constData(), int(pixels.size()));
    }
    return file;
}

} // namespace ExpectedBitmap
