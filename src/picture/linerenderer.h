// SPDX-License-Identifier: MIT
// Turns received 16-bit 5-6-5 lines into 24-bit colour, draws them into the viewer picture
// and stores them in FrameStore. One instance per program.
#pragma once

#include "framestore.h"

#include <QImage>

#include <array>
#include <functional>
#include <span>
#include <utility>

// One received line: 320 little-endian 5-6-5 words.
inline constexpr int LineBytes = PictureWidth * 2; // 640
using ReceivedLine = std::span<const quint8, LineBytes>;
// One converted line: 320 pixels of blue, green, red.
using ConvertedLine = std::span<quint8, FrameRowBytes>;

// Colour expansion of a 5- or 6-bit field: (i * 255) div (2^bits - 1), truncated.
template<int Bits> constexpr std::array<qint16, 1 << Bits> scaleTable()
{
    constexpr int top = (1 << Bits) - 1;
    std::array<qint16, 1 << Bits> table{};
    for (int i = 0; i <= top; ++i)
        table[i] = qint16(i * 255 / top);
    return table;
}

class LineRenderer
{
public:
    LineRenderer();

    // Colour expansion tables: (i * 255) div 31 and (i * 255) div 63, truncated; made by the
    // compiler.
    static constexpr std::array<qint16, 32> Scale5 = scaleTable<5>();
    static constexpr std::array<qint16, 64> Scale6 = scaleTable<6>();

    // Converts one line to 960 bytes of blue, green, red: the tables' values, eight or sixteen
    // pixels at a time where the processor allows.
    void convertLine(ReceivedLine line, ConvertedLine converted) const;

    // Sixteen (AVX2) or eight (SSSE3) pixels at a time by the processor's vector instructions,
    // or one by one through the tables. All give the same bytes; the fastest one the processor
    // has is used, and any that runs can be chosen, so that each is checked where it can run.
    enum class ConversionPath { Avx2, Ssse3, Tables };
    [[nodiscard]] ConversionPath conversionPath() const { return m_path; }
    // Whether `path` runs on this processor; the path in use stays when it does not.
    bool setConversionPath(ConversionPath path);

    // Converts, draws at `row` of the viewer and stores in FrameStore. `row` must be 0 to 239.
    void DrawLine(ReceivedLine line, int row);

    ::FrameStore FrameStore;

    // The viewer picture: 320 x 240. RGB32 on direct-colour displays; Indexed8 with the
    // program's palette on palette displays, where colours are matched to the nearest entry.
    [[nodiscard]] QImage &viewer() { return m_viewer; }
    [[nodiscard]] const QImage &viewer() const { return m_viewer; }
    void setViewer(QImage image) { m_viewer = std::move(image); }

private:
    QImage m_viewer;
    ConversionPath m_path = ConversionPath::Tables;
};
