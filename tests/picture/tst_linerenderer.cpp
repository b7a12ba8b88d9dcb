// SPDX-License-Identifier: MIT
// Tests of line conversion and rendering: the colour tables, where a line lands in the viewer
// and in FrameStore, the row reported for repainting, and the palette viewer's colour matching.
#include "pixellines.h"
#include "referencecolour.h"

#include "picture/linerenderer.h"

#include <QTest>

#include <cstring>
#include <vector>

namespace {

// A LineRenderer whose FrameStore is ready for drawing. The constructor stops the program if
// memory is short, because a QVERIFY there would just return from the constructor and let the test
// go on without a picture.
struct Renderer
{
    LineRenderer lines;

    Renderer()
    {
        if (!lines.FrameStore.allocate())
            qFatal("no memory for FrameStore");
    }
};

// The 216-colour cube of palette displays: entry 36 r + 6 g + b is (51 r, 51 g, 51 b).
QList<QRgb> colourCube()
{
    // Red varies slowest and blue fastest, which yields the index order given above: pure red
    // (255, 0, 0) lands at 36 * 5 = 180.
    QList<QRgb> table;
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                table.append(qRgb(51 * r, 51 * g, 51 * b));
    return table;
}

// Finds the closest entry by trying the whole table, as a plain reference for the renderer's own
// matching. Distance is the sum of squared channel differences, at most 3 * 255 * 255 = 195075, so
// int is wide enough. On a tie the lower index would win, but cube levels are 51 apart, an odd
// step, so no whole channel value lies midway between two of them.
int nearestEntry(const QList<QRgb> &table, int red, int green, int blue)
{
    int best = 0;
    int bestDistance = INT_MAX;
    for (int i = 0; i < table.size(); ++i) {
        const int dr = qRed(table[i]) - red;
        const int dg = qGreen(table[i]) - green;
        const int db = qBlue(table[i]) - blue;
        const int distance = dr * dr + dg * dg + db * db;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

} // namespace

// Checks LineRenderer against independently stated values: single table entries, chosen words,
// pixel and row positions, then all 65536 words. Most tests draw through DrawLine and compare both
// results, the viewer with its top row first and FrameStore with its bottom row first in blue,
// green, red order. everyWordConverts instead calls convertLine on plain buffers, so it needs no
// FrameStore.
class TestLineRenderer : public QObject
{
    Q_OBJECT

private slots:
    void scaleTables_data();
    void scaleTables();
    void conversion_data();
    void conversion();
    void everyWordConverts_data();
    void everyWordConverts();
    void pixelPlacement_data();
    void pixelPlacement();
    void rowPlacement_data();
    void rowPlacement();
    void frameStoreStartsZeroed();
    void secondPictureOverwritesDeliveredRowsOnly();
    void paletteViewerTakesNearestEntry();
};

void TestLineRenderer::scaleTables_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("value");

    // Expected values are index * 255 / 31 for five bits and index * 255 / 63 for six, with the
    // fraction dropped. Index 4 of five bits gives 32.9 and so 32; index 32 of six bits gives
    // 129.5 and so 129. Rounding, or repeating the high bits in the low ones, would give 33 and
    // 130.
    QTest::newRow("5:0") << 5 << 0 << 0;
    QTest::newRow("5:1") << 5 << 1 << 8;
    QTest::newRow("5:4 truncated, not rounded to 33") << 5 << 4 << 32;
    QTest::newRow("5:16") << 5 << 16 << 131;
    QTest::newRow("5:31") << 5 << 31 << 255;
    QTest::newRow("6:0") << 6 << 0 << 0;
    QTest::newRow("6:1") << 6 << 1 << 4;
    QTest::newRow("6:21") << 6 << 21 << 85;
    QTest::newRow("6:32 not 130") << 6 << 32 << 129;
    QTest::newRow("6:63") << 6 << 63 << 255;
}

void TestLineRenderer::scaleTables()
{
    QFETCH(int, bits);
    QFETCH(int, index);
    QFETCH(int, value);

    QCOMPARE(bits == 5 ? LineRenderer::Scale5.at(index) : LineRenderer::Scale6.at(index), value);
}

void TestLineRenderer::conversion_data()
{
    QTest::addColumn<int>("word");
    QTest::addColumn<int>("blue");
    QTest::addColumn<int>("green");
    QTest::addColumn<int>("red");

    QTest::newRow("0x0000 black") << 0x0000 << 0 << 0 << 0;
    QTest::newRow("0xFFFF white") << 0xFFFF << 255 << 255 << 255;
    QTest::newRow("0xF800 red") << 0xF800 << 0 << 0 << 255;
    QTest::newRow("0x07E0 green") << 0x07E0 << 0 << 255 << 0;
    QTest::newRow("0x001F blue") << 0x001F << 255 << 0 << 0;
    // The fields are red 16, green 32 and blue 16. Green has six bits and a scale of its own, so
    // this grey comes out slightly uneven.
    QTest::newRow("0x8410 middle grey") << 0x8410 << 131 << 129 << 131;
    // Unequal bytes reveal a swapped byte order. The fields are red 2, green 17 and blue 20, which
    // scale to 16.5, 68.8 and 164.5 and are cut to 16, 68 and 164.
    QTest::newRow("0x1234 bytes 34 12") << 0x1234 << 164 << 68 << 16;
}

void TestLineRenderer::conversion()
{
    QFETCH(int, word);
    QFETCH(int, blue);
    QFETCH(int, green);
    QFETCH(int, red);

    Renderer r;
    const int row = 17;
    r.lines.DrawLine(receivedLine(uniformLine(quint16(word))), row);

    // FrameStore keeps the bottom row first, so row 17 starts at 222 * 960 = 213120; the viewer
    // below is addressed by the row number itself.
    const quint8 *stored = r.lines.FrameStore.data() + (239 - row) * 960;
    for (int x = 0; x < PictureWidth; ++x) {
        QCOMPARE(stored[3 * x], blue);
        QCOMPARE(stored[3 * x + 1], green);
        QCOMPARE(stored[3 * x + 2], red);
        QCOMPARE(r.lines.viewer().pixel(x, row), qRgb(red, green, blue));
    }
}

void TestLineRenderer::pixelPlacement_data()
{
    QTest::addColumn<int>("lit");
    QTest::newRow("first") << 0;
    QTest::newRow("second") << 1;
    QTest::newRow("middle") << 160;
    QTest::newRow("last") << 319;
}

void TestLineRenderer::pixelPlacement()
{
    QFETCH(int, lit);

    QByteArray line(640, '\0');
    // Both bytes of the word are set, so this test depends on position alone and not on byte
    // order. For lit = 160 these are bytes 320 and 321 of the line, and the white pixel must
    // appear at bytes 480 to 482 of the stored row.
    line[2 * lit] = char(0xFF);
    line[2 * lit + 1] = char(0xFF);
    Renderer r;
    const int row = 5;
    r.lines.DrawLine(receivedLine(line), row);

    const quint8 *stored = r.lines.FrameStore.data() + (239 - row) * 960;
    for (int x = 0; x < PictureWidth; ++x) {
        const int expected = x == lit ? 255 : 0;
        QCOMPARE(stored[3 * x], expected);
        QCOMPARE(stored[3 * x + 1], expected);
        QCOMPARE(stored[3 * x + 2], expected);
        QCOMPARE(r.lines.viewer().pixel(x, row), qRgb(expected, expected, expected));
    }
}

void TestLineRenderer::rowPlacement_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("offset");

    // The offset is (239 - row) * 960, so 239 * 960 = 229440 for row 0 and one row less for row 1.
    QTest::newRow("row 0: top, stored last") << 0 << 229440;
    QTest::newRow("row 1") << 1 << 228480;
    QTest::newRow("row 239: bottom, stored first") << 239 << 0;
}

void TestLineRenderer::rowPlacement()
{
    QFETCH(int, row);
    QFETCH(int, offset);

    Renderer r;
    // A colour that is neither the white being drawn nor black, so a viewer row that was wrongly
    // painted or cleared shows up.
    const QRgb before = qRgb(1, 2, 3);
    r.lines.viewer().fill(before);
    r.lines.DrawLine(receivedLine(uniformLine(0xFFFF)), row);

    const quint8 *store = r.lines.FrameStore.data();
    // Goes over the whole store, so a write outside the row is caught too. The plain comparison
    // with QFAIL names the offending byte.
    for (int i = 0; i < FrameStoreBytes; ++i) {
        const bool inRow = i >= offset && i < offset + 960;
        if (store[i] != (inRow ? 0xFF : 0))
            QFAIL(qPrintable(QStringLiteral("FrameStore byte %1 is %2").arg(i).arg(store[i])));
    }
    const QImage &viewer = r.lines.viewer();
    for (int y = 0; y < PictureHeight; ++y) {
        const QRgb expected = y == row ? qRgb(255, 255, 255) : before;
        QCOMPARE(viewer.pixel(0, y), expected);
        QCOMPARE(viewer.pixel(319, y), expected);
    }
}

void TestLineRenderer::frameStoreStartsZeroed()
{
    FrameStore store;
    QVERIFY(store.allocate());
    // Dirties the memory before freeing it: the allocator may hand the same block out again, and
    // stale bytes would then show if allocate() did not clear it.
    std::fill(store.data(), store.data() + FrameStoreBytes, quint8(0xAA));
    store.free();
    QVERIFY(!store.isAllocated());
    QVERIFY(store.allocate());
    QVERIFY(std::all_of(store.data(), store.data() + FrameStoreBytes, [](quint8 b) { return b == 0; }));
}

void TestLineRenderer::secondPictureOverwritesDeliveredRowsOnly()
{
    Renderer r;
    const QByteArray first = uniformLine(0xF800);
    const QByteArray second = uniformLine(0x001F);
    for (int row = 0; row < PictureHeight; ++row)
        r.lines.DrawLine(receivedLine(first), row);
    // A second picture that breaks off after 100 rows: rows 0 to 99 turn blue, and rows 100 to 239
    // must keep the red of the first, in FrameStore as well as in the viewer.
    for (int row = 0; row < 100; ++row)
        r.lines.DrawLine(receivedLine(second), row);

    for (int row = 0; row < PictureHeight; ++row) {
        const bool delivered = row < 100;
        const quint8 *stored = r.lines.FrameStore.data() + (239 - row) * 960;
        const QByteArray expectedPixel = delivered ? QByteArray("\xFF\x00\x00", 3) : QByteArray("\x00\x00\xFF", 3);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(stored) + 3 * 200, 3), expectedPixel);
        QCOMPARE(r.lines.viewer().pixel(200, row), delivered ? qRgb(0, 0, 255) : qRgb(255, 0, 0));
    }
}

void TestLineRenderer::paletteViewerTakesNearestEntry()
{
    Renderer r;
    const QList<QRgb> cube = colourCube();
    QImage viewer(PictureWidth, PictureHeight, QImage::Format_Indexed8);
    viewer.setColorTable(cube);
    viewer.fill(0);
    // From here on DrawLine has to write palette indices instead of colours into the viewer, while
    // FrameStore still receives 24-bit pixels.
    r.lines.setViewer(viewer);

    // Every 5-6-5 word once, 320 to a line.
    for (int first = 0; first < 0x10000; first += PictureWidth) {
        QByteArray line;
        for (int x = 0; x < PictureWidth; ++x) {
            // 65536 / 320 is 204.8, so the loop draws 205 lines. The last one starts at 65280 and
            // runs past the end after 256 pixels; the mask makes the remaining 64 start again from
            // word 0.
            const quint16 word = quint16((first + x) & 0xFFFF);
            // Low byte first, the order in which DrawLine expects a word.
            line.append(char(word & 0xFF));
            line.append(char(word >> 8));
        }
        const int row = (first / PictureWidth) % PictureHeight;
        r.lines.DrawLine(receivedLine(line), row);
        const quint8 *stored = r.lines.FrameStore.data() + (239 - row) * 960;
        for (int x = 0; x < PictureWidth; ++x) {
            // The expectation starts from the stored 24-bit colour, so it tests the palette
            // matching separately from the word conversion. Bytes are stored blue, green, red,
            // which is why red is read at 3 * x + 2.
            const int expected = nearestEntry(cube, stored[3 * x + 2], stored[3 * x + 1], stored[3 * x]);
            if (r.lines.viewer().pixelIndex(x, row) != expected)
                QFAIL(qPrintable(QStringLiteral("word %1: index %2, nearest is %3")
                                     .arg(first + x, 4, 16, QLatin1Char('0'))
                                     .arg(r.lines.viewer().pixelIndex(x, row))
                                     .arg(expected)));
        }
    }
    // Drawing must not have replaced the indexed image by one of another format.
    QCOMPARE(r.lines.viewer().format(), QImage::Format_Indexed8);
}

void TestLineRenderer::everyWordConverts_data()
{
    QTest::addColumn<LineRenderer::ConversionPath>("path");
    QTest::newRow("sixteen at a time (AVX2)") << LineRenderer::ConversionPath::Avx2;
    QTest::newRow("eight at a time (SSSE3)") << LineRenderer::ConversionPath::Ssse3;
    QTest::newRow("tables") << LineRenderer::ConversionPath::Tables;
}

// Whichever way the line is converted (sixteen or eight pixels at a time, or one by one), every one of the
// 65536 words must give the truncated expansion of its three fields.
void TestLineRenderer::everyWordConverts()
{
    QFETCH(LineRenderer::ConversionPath, path);
    LineRenderer renderer;
    // A refused path skips just this data row; the other rows still run.
    if (!renderer.setConversionPath(path))
        QSKIP("this processor lacks these vector instructions");
    // Without this check a renderer that quietly kept another path would pass the test without the
    // requested one having been run.
    QCOMPARE(renderer.conversionPath(), path);
    std::array<quint8, LineBytes> line;
    std::array<quint8, FrameRowBytes> converted;
    for (unsigned first = 0; first < 65536; first += 320) {
        for (unsigned i = 0; i < 320; ++i) {
            const unsigned w = (first + i) & 0xFFFF;
            line[2 * i] = quint8(w);
            line[2 * i + 1] = quint8(w >> 8);
        }
        renderer.convertLine(line, converted);
        for (unsigned i = 0; i < 320; ++i) {
            const unsigned w = (first + i) & 0xFFFF;
            // Compares the three bytes of one pixel with the separately computed reference, and
            // reports the first word that differs in hexadecimal.
            if (std::memcmp(converted.data() + 3 * i, referenceBgr(w).data(), 3) != 0)
                QFAIL(qPrintable(QStringLiteral("word %1").arg(w, 4, 16, QLatin1Char('0'))));
        }
    }
}

QTEST_GUILESS_MAIN(TestLineRenderer)
#include "tst_linerenderer.moc"
