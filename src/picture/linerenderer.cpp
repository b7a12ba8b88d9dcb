#include "linerenderer.h"

#include <cstring>

LineRenderer::LineRenderer()
    : m_viewer(PictureWidth, PictureHeight, QImage::Format_RGB32)
{
    m_viewer.fill(Qt::black);
}

void LineRenderer::BuildScaleTables()
{
    for (int i = 0; i < 32; ++i)
        Scale5[i] = qint16(i * 255 / 31);
    for (int i = 0; i < 64; ++i)
        Scale6[i] = qint16(i * 255 / 63);
}

void LineRenderer::convertLine(const quint8 *line, quint8 *converted) const
{
    for (int i = 0; i < PictureWidth; ++i) {
        const unsigned w = unsigned(line[2 * i]) | (unsigned(line[2 * i + 1]) << 8);
        converted[3 * i] = quint8(Scale5[w & 0x1F]);
        converted[3 * i + 1] = quint8(Scale6[(w & 0x7E0) >> 5]);
        converted[3 * i + 2] = quint8(Scale5[(w & 0xF800) >> 11]);
    }
}

namespace {
// Nearest entry of the 216-colour cube (36 r + 6 g + b, levels of 51): the cube is separable,
// so the nearest colour is the nearest level in each channel.
inline uchar nearestCubeIndex(int red, int green, int blue)
{
    return uchar(36 * ((red + 25) / 51) + 6 * ((green + 25) / 51) + (blue + 25) / 51);
}
} // namespace

void LineRenderer::DrawLine(const quint8 *line, int row)
{
    Q_ASSERT(row >= 0 && row < PictureHeight);
    quint8 converted[FrameRowBytes];
    convertLine(line, converted);

    if (!m_viewer.isNull() && row < m_viewer.height()) {
        const int width = qMin(PictureWidth, m_viewer.width());
        uchar *target = m_viewer.scanLine(row);
        if (m_viewer.format() == QImage::Format_Indexed8) {
            for (int x = 0; x < width; ++x)
                target[x] = nearestCubeIndex(converted[3 * x + 2], converted[3 * x + 1], converted[3 * x]);
        } else if (m_viewer.depth() == 32) {
            auto *pixels = reinterpret_cast<QRgb *>(target);
            for (int x = 0; x < width; ++x)
                pixels[x] = qRgb(converted[3 * x + 2], converted[3 * x + 1], converted[3 * x]);
        } else {
            for (int x = 0; x < width; ++x)
                m_viewer.setPixel(x, row, qRgb(converted[3 * x + 2], converted[3 * x + 1], converted[3 * x]));
        }
    }

    if (FrameStore.isAllocated())
        std::memcpy(FrameStore.row(row), converted, FrameRowBytes);

    if (invalidate)
        invalidate(QRect(viewerOrigin.x(), viewerOrigin.y() + row, PictureWidth, 1));
}
