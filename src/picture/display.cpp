// SPDX-License-Identifier: MIT
#include "display.h"

#include "linerenderer.h"

#include <algorithm>
#include <new>
#include <utility>

int paletteSizeForDepth(int depth)
{
    if (depth > 8)
        return 0;
    if (depth < 1)
        return 1;
    return 1 << depth;
}

QList<QRgb> colourCubePalette()
{
    QList<QRgb> palette;
    palette.reserve(256);
    for (int r = 0; r < 6; ++r) {
        for (int g = 0; g < 6; ++g) {
            for (int b = 0; b < 6; ++b)
                palette.append(qRgb(51 * r, 51 * g, 51 * b));
        }
    }
    // Indexes 216 to 255 name no colour of ours; black keeps those grid cells quiet.
    while (palette.size() < 256)
        palette.append(qRgb(0, 0, 0));
    return palette;
}

QList<QRgb> DisplayHost::allocatePaletteDescription()
{
    return colourCubePalette();
}

bool DisplayHost::createPalette(const QList<QRgb> &description)
{
    return description.size() == 256;
}

namespace {

void reportFatal(DisplayHost &host, const QString &message)
{
    host.showFatalMessage(message);
    host.requestTerminate();
}

// The palette from its description, attached to `viewer` on a palette device. A failure is
// reported and leaves the viewer as it is.
void makePalette(DisplayResult &result, QImage &viewer, DisplayHost &host)
{
    QList<QRgb> palette;
    try {
        palette = host.allocatePaletteDescription();
    } catch (const std::bad_alloc &) {
        reportFatal(host, NoMemoryMessage);
        return;
    }
    // Only an indexed viewer shows the palette; on other displays it is kept but changes
    // nothing that is drawn.
    QImage indexed;
    bool made = host.createPalette(palette);
    if (made && result.PaletteDevice) {
        indexed = QImage(PictureWidth, PictureHeight, QImage::Format_Indexed8);
        made = !indexed.isNull();
    }
    if (!made) {
        reportFatal(host, PaletteFailureMessage);
        return;
    }
    result.palette = palette;
    if (result.PaletteDevice) {
        indexed.setColorTable(palette);
        viewer = indexed;
    }
}

} // namespace

DisplayResult PrepareDisplay(LineRenderer &renderer, int paletteSize, DisplayHost &host)
{
    DisplayResult result;
    if (paletteSize != 0 && paletteSize < 256)
        reportFatal(host, TooFewColoursMessage);

    // The renderer's own picture becomes the viewer: a second one made here, and the copy the
    // first fill made while both shared it, each took another 300 KB as the window was built.
    QImage viewer = std::move(renderer.viewer());
    if (viewer.size() != QSize(PictureWidth, PictureHeight) || viewer.format() != QImage::Format_RGB32)
        viewer = QImage(PictureWidth, PictureHeight, QImage::Format_RGB32);
    result.PaletteDevice = paletteSize == 256;
    if (paletteSize != 0)
        makePalette(result, viewer, host);

    renderer.setViewer(std::move(viewer));
    QImage &target = renderer.viewer();
    target.fill(Qt::black);
    DrawColorPattern(target, result.PaletteDevice);
    return result;
}

void DrawColorPattern(QImage &viewer, bool paletteDevice)
{
    const bool indexed = viewer.format() == QImage::Format_Indexed8;
    // An indexed viewer holds palette entries only.
    Q_ASSERT(!indexed || paletteDevice);
    Q_ASSERT(indexed || viewer.depth() == 32);

    const int width = viewer.width();
    const int height = viewer.height();
    // Straight into the picture's rows: this runs while the window is being created.
    uchar *const bits = viewer.bits();
    const qsizetype stride = viewer.bytesPerLine();
    const auto fill = [&](int y, int from, int to, uint value) {
        to = qMin(to, width);
        if (y >= height || from >= to)
            return;
        uchar *const line = bits + y * stride;
        if (indexed)
            std::fill(line + from, line + to, uchar(value));
        else
            std::fill(reinterpret_cast<QRgb *>(line) + from, reinterpret_cast<QRgb *>(line) + to, QRgb(value));
    };
    const uint outline = indexed ? 0u : qRgb(0, 0, 0); // entry 0 of the cube is black

    for (int i = 0; i < 16; ++i) {
        for (int j = 0; j < 16; ++j) {
            uint brush = 0;
            if (!paletteDevice)
                brush = qRgb(16 * i, 16 * j, 128);
            else if (indexed)
                brush = uint(16 * i + j);
            else
                brush = qRgb(0, 0, 0); // a palette entry without a palette shows no colour
            const int left = 15 * j;
            const int top = 15 * i;
            const int right = left + 16; // exclusive
            const int bottom = top + 16;
            fill(top, left, right, outline);
            for (int y = top + 1; y < bottom - 1; ++y) {
                fill(y, left, left + 1, outline);
                fill(y, left + 1, right - 1, brush);
                fill(y, right - 1, right, outline);
            }
            fill(bottom - 1, left, right, outline);
        }
    }
}
