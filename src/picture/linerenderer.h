// SPDX-License-Identifier: MIT
// Turns received 16-bit 5-6-5 lines into 24-bit colour, draws them into the viewer picture
// and stores them in FrameStore. One instance per program.
#pragma once

#include "framestore.h"

#include <QImage>
#include <QPoint>
#include <QRect>

#include <array>
#include <functional>

inline constexpr int LineBytes = PictureWidth * 2; // 640

class LineRenderer
{
public:
    LineRenderer();

    // Colour expansion tables: (i * 255) div 31 and (i * 255) div 63, truncated.
    std::array<qint16, 32> Scale5{};
    std::array<qint16, 64> Scale6{};
    void BuildScaleTables();

    // Converts one 640-byte line to 960 bytes of blue, green, red: the tables' values, eight
    // or sixteen pixels at a time where the processor allows.
    void convertLine(const quint8 *line, quint8 *converted) const;

    // Sixteen (AVX2) or eight (SSSE3) pixels at a time by the processor's vector instructions,
    // or one by one through the tables. All give the same bytes; the fastest one the processor
    // has is used, and any that runs can be chosen, so that each is checked where it can run.
    enum class ConversionPath { Avx2, Ssse3, Tables };
    [[nodiscard]] ConversionPath conversionPath() const { return m_path; }
    // Whether `path` runs on this processor; the path in use stays when it does not.
    bool setConversionPath(ConversionPath path);

    // Converts, draws at `row` of the viewer, stores in FrameStore, then asks for a repaint of
    // that one-row strip. `row` must be 0 to 239.
    void DrawLine(const quint8 *line, int row);

    ::FrameStore FrameStore;

    // The viewer picture: 320 x 240. RGB32 on direct-colour displays; Indexed8 with the
    // program's palette on palette displays, where colours are matched to the nearest entry.
    [[nodiscard]] QImage &viewer() { return m_viewer; }
    [[nodiscard]] const QImage &viewer() const { return m_viewer; }
    void setViewer(const QImage &image) { m_viewer = image; }

    // Where the viewer sits in the main window's client area, for the repaint strip.
    QPoint viewerOrigin{24, 24};
    // Repaint request of a strip, in the main window's client coordinates.
    std::function<void(const QRect &)> invalidate;

private:
    QImage m_viewer;
    ConversionPath m_path = ConversionPath::Tables;
};
