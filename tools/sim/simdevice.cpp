// SPDX-License-Identifier: MIT
// Picture side of the capture-device simulator: test pictures, fitting and the wire encoding.
#include "simdevice.h"

#include <QtEndian>

namespace LumidexSim {

namespace {

// 3 x 5 digit glyphs, one row per entry, bit 2 is the left column.
constexpr quint8 digitGlyphs[10][5] = {
    {07, 05, 05, 05, 07}, {02, 06, 02, 02, 07}, {07, 01, 07, 04, 07}, {07, 01, 07, 01, 07}, {05, 05, 07, 01, 01},
    {07, 04, 07, 01, 07}, {07, 04, 07, 05, 07}, {07, 01, 01, 01, 01}, {07, 05, 07, 05, 07}, {07, 05, 07, 01, 07},
};
constexpr int glyphWidth = 3;
constexpr int glyphHeight = 5;

// Clips to the image first, so a rectangle that sticks out is drawn in part and one without area
// draws nothing. Pixels are written as whole QRgb values, so the image must have a 32-bit format.
void fillRect(QImage &image, int x, int y, int w, int h, QRgb colour)
{
    const QRect area = QRect(x, y, w, h).intersected(image.rect());
    for (int row = area.top(); row <= area.bottom(); ++row) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(row));
        for (int col = area.left(); col <= area.right(); ++col)
            line[col] = colour;
    }
}

// Each digit takes three columns and a gap column, and the gap after the last digit is taken off
// again: three digits at scale 1 give 3 * 4 - 1 = 11 pixels. No digits give 0 rather than a
// negative width.
int numberWidth(qsizetype digitCount, int scale)
{
    return digitCount > 0 ? int(digitCount) * (glyphWidth + 1) * scale - scale : 0;
}

// The mask 4 >> gx walks a glyph row from its left column to its right one: the top row of the
// digit 1 is 02, so only the middle column is set. Each set bit becomes a square of `scale` pixels
// a side; the background stays as it was.
void drawNumber(QImage &image, int x, int y, int value, int scale, QRgb colour)
{
    const QByteArray digits = QByteArray::number(value);
    for (qsizetype i = 0; i < digits.size(); ++i) {
        const int d = digits.at(i) - '0';
        if (d < 0 || d > 9)
            continue; // minus sign: the simulator only numbers from 1, nothing to draw
        const int left = x + int(i) * (glyphWidth + 1) * scale;
        for (int gy = 0; gy < glyphHeight; ++gy)
            for (int gx = 0; gx < glyphWidth; ++gx)
                if (digitGlyphs[d][gy] & (4 >> gx))
                    fillRect(image, left + gx * scale, y + gy * scale, scale, scale, colour);
    }
}

} // namespace

// For example (255, 128, 0) becomes 31 << 11 | 32 << 5 | 0 = 0xFC00.
quint16 encodePixel(QRgb colour)
{
    return quint16(((qRed(colour) >> 3) << 11) | ((qGreen(colour) >> 2) << 5) | (qBlue(colour) >> 3));
}

QImage fitPicture(const QImage &image)
{
    QImage fitted(pictureWidth, pictureHeight, QImage::Format_RGB32);
    // This black is the border around a narrower or flatter picture, and the whole result for a
    // null image.
    fitted.fill(qRgb(0, 0, 0));
    if (image.isNull())
        return fitted;

    // Premultiplied colour is exactly the colour laid over black.
    QImage source = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Smaller pictures are enlarged too. 640 x 240 becomes 320 x 120 and is centred from row 60; a
    // 1000 x 1 strip would get height 0, so expandedTo() keeps one row of it.
    const QSize target = source.size().scaled(pictureWidth, pictureHeight, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    if (source.size() != target)
        source = source.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);

    const int left = (pictureWidth - source.width()) / 2;
    const int top = (pictureHeight - source.height()) / 2;
    for (int y = 0; y < source.height(); ++y) {
        const auto *in = reinterpret_cast<const QRgb *>(source.constScanLine(y));
        auto *out = reinterpret_cast<QRgb *>(fitted.scanLine(top + y)) + left;
        for (int x = 0; x < source.width(); ++x)
            out[x] = qRgb(qRed(in[x]), qGreen(in[x]), qBlue(in[x]));
    }
    return fitted;
}

QImage builtinPicture(int number)
{
    QImage picture(pictureWidth, pictureHeight, QImage::Format_RGB32);
    picture.fill(qRgb(0, 0, 0));

    // Four bands of ramps, dark at the left; the left margin carries the row labels.
    constexpr int margin = 16;
    constexpr int bandHeight = pictureHeight / 4;
    constexpr int rampWidth = pictureWidth - margin;
    for (int y = 0; y < pictureHeight; ++y) {
        auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
        const int band = y / bandHeight;
        for (int x = margin; x < pictureWidth; ++x) {
            // Dividing by rampWidth - 1 lets the ramp reach both ends: x = 16 gives 0 and x = 319
            // gives 303 * 255 / 303 = 255.
            const int v = (x - margin) * 255 / (rampWidth - 1);
            line[x] = band == 0 ? qRgb(v, 0, 0) : band == 1 ? qRgb(0, v, 0) : band == 2 ? qRgb(0, 0, v) : qRgb(v, v, v);
        }
    }

    const QRgb white = qRgb(255, 255, 255);
    // The widest labels have three digits, 11 pixels from x = 1, and so stay inside the 16-pixel
    // margin.
    for (int row = 0; row < pictureHeight; row += 20) {
        fillRect(picture, 0, row, margin, 1, qRgb(128, 128, 128));
        drawNumber(picture, 1, row + 2, row, 1, white);
    }

    // The picture number, large, on a black plate in the middle of the ramps.
    constexpr int scale = 6;
    const int textWidth = numberWidth(QByteArray::number(number).size(), scale);
    const int textHeight = glyphHeight * scale;
    // For the number 7 the text is 18 wide and starts at 16 + (304 - 18) / 2 = 159.
    const int textLeft = margin + (rampWidth - textWidth) / 2;
    const int textTop = (pictureHeight - textHeight) / 2;
    fillRect(picture, textLeft - scale, textTop - scale, textWidth + 2 * scale, textHeight + 2 * scale, qRgb(0, 0, 0));
    drawNumber(picture, textLeft, textTop, number, scale, white);
    return picture;
}

InfoBytes pictureInfo(int number)
{
    // Low byte first: the width 320 is 0x0140 and goes out as 64, 1. Picture numbers wrap after
    // 65535.
    return {quint8(number & 0xFF),
            quint8((number >> 8) & 0xFF),
            quint8(pictureWidth & 0xFF),
            quint8(pictureWidth >> 8),
            quint8(pictureHeight & 0xFF),
            quint8(pictureHeight >> 8),
            16,
            0};
}

QByteArray encodePicture(const QImage &image, const InfoBytes &info, const Faults &faults)
{
    const QImage picture = fitPicture(image);
    const int lineCount = pictureHeight + faults.extraLines;
    // The announced size follows extra lines and another line length, but not a cut picture or a
    // cut header: those must promise more than arrives. Without faults it is 12 + 240 * 640 =
    // 153612.
    const qint64 announced = headerBytes + qint64(lineCount) * faults.lineLength;
    const int sentLines = faults.cutAtLine >= 0 ? qMin(faults.cutAtLine, lineCount) : lineCount;
    QByteArray bytes(headerBytes + qsizetype(sentLines) * faults.lineLength, '\0');
    auto *out = reinterpret_cast<uchar *>(bytes.data());
    qToLittleEndian<qint32>(qint32(announced), out);
    std::copy(info.begin(), info.end(), out + 4);
    out += headerBytes;
    // Each row is encoded in full here first, so that any line length can be copied from it, even
    // one that ends in the middle of a pixel.
    QByteArray line(lineBytes, Qt::Uninitialized);
    for (int y = 0; y < sentLines; ++y, out += faults.lineLength) {
        // Extra lines repeat the picture from its top row.
        const auto *pixels = reinterpret_cast<const QRgb *>(picture.constScanLine(y % pictureHeight));
        for (int x = 0; x < pictureWidth; ++x)
            qToLittleEndian<quint16>(encodePixel(pixels[x]), line.data() + 2 * x);
        // A longer line ends in black pixels; a shorter one loses its right-hand end.
        std::copy_n(line.constData(), qMin(faults.lineLength, lineBytes), out);
    }
    // Cut only now, because the lines above were placed behind a full header. With headerBytesSent
    // = 5 the 7 bytes from index 5 go; the default removes none.
    bytes.remove(faults.headerBytesSent, headerBytes - faults.headerBytesSent);
    return bytes;
}

QByteArray noise(int count, int seed)
{
    QByteArray bytes(count, Qt::Uninitialized);
    // The state depends on the seed alone, so the same picture number gives the same noise in
    // every run.
    quint32 state = 0x9E3779B9u * quint32(seed + 1);
    for (char &byte : bytes) {
        state = state * 1664525u + 1013904223u;
        // The top byte is used because the low bits of such a generator repeat after short
        // periods.
        const quint8 value = quint8(state >> 24);
        byte = char(value == 'Q' ? value + 1 : value);
    }
    return bytes;
}

QByteArray greetingBlock(const Faults &faults, int number)
{
    // A stray count of 0 is a fault of its own: nothing at all comes before the sync word, not
    // even the usual line end.
    const QByteArray before = faults.strayBytes >= 0 ? noise(faults.strayBytes, number) : QByteArray("\r\n");
    QByteArray block = before + syncWord + greetingText;
    if (!faults.noCarriageReturn)
        block += '\r';
    return block;
}

QByteArray recordPicture(const QImage &image, int number, const Faults &faults)
{
    return greetingBlock(faults, number) + encodePicture(image, pictureInfo(number), faults);
}

} // namespace LumidexSim
