// SPDX-License-Identifier: MIT
// The 5-6-5 to 24-bit colour expansion written out from its definition, apart from the
// program's own tables and vector code, so that the tests compare against a second opinion.
#pragma once

#include <QByteArray>
#include <QRgb>
#include <QtGlobal>

#include <array>

// Each field scaled by 255 over its largest value and truncated, in a bitmap file's order:
// blue, green, red.
[[nodiscard]] constexpr std::array<quint8, 3> referenceBgr(unsigned word)
{
    return {quint8((word & 0x1F) * 255 / 31), quint8(((word >> 5) & 0x3F) * 255 / 63),
            quint8(((word >> 11) & 0x1F) * 255 / 31)};
}

// The colour the viewer shows for the word.
[[nodiscard]] inline QRgb referenceRgb(unsigned word)
{
    const std::array<quint8, 3> bgr = referenceBgr(word);
    return qRgb(bgr[2], bgr[1], bgr[0]);
}

// `count` little-endian words from `line` as the 3 * count bytes of a bitmap row.
inline void referenceBgrRow(const quint8 *line, int count, quint8 *bgr)
{
    for (int x = 0; x < count; ++x) {
        const std::array<quint8, 3> pixel = referenceBgr(line[2 * x] | unsigned(line[2 * x + 1]) << 8);
        bgr[3 * x] = pixel[0];
        bgr[3 * x + 1] = pixel[1];
        bgr[3 * x + 2] = pixel[2];
    }
}

// A line of little-endian words as a bitmap row.
[[nodiscard]] inline QByteArray referenceBgrRow(const QByteArray &line)
{
    QByteArray row(line.size() / 2 * 3, Qt::Uninitialized);
    referenceBgrRow(reinterpret_cast<const quint8 *>(line.constData()), int(line.size() / 2),
                    reinterpret_cast<quint8 *>(row.data()));
    return row;
}
