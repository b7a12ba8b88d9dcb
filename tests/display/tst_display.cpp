// SPDX-License-Identifier: MIT
// Display preparation: the palette size a screen offers, the colour cube, the start-up grid
// in direct colour and on a palette display, and the fatal conditions with their order.
#include "picture/display.h"
#include "picture/linerenderer.h"

#include <QTest>

#include <new>

namespace {

// Records messages and terminate requests in the order they come, and refuses the palette
// steps a test names.
class RecordingHost : public DisplayHost
{
public:
    // With both defaults the host refuses nothing. Each flag makes one palette step fail, so a row
    // can reach the message of that step alone.
    explicit RecordingHost(bool noMemory = false, bool refuseCreate = false)
        : m_noMemory(noMemory)
        , m_refuseCreate(refuseCreate)
    {
    }
    // Messages and terminate requests share one list, so a comparison checks their order as well
    // as their text.
    void showFatalMessage(const QString &text) override { events << text; }
    // Returns to the caller like any other call, so preparation carries on after a fatal message
    // and can report a second one.
    void requestTerminate() override { events << QStringLiteral("<terminate>"); }
    QList<QRgb> allocatePaletteDescription() override
    {
        // Fails as a real allocation would. The rows expect a message for it, so the exception
        // must not escape from PrepareDisplay.
        if (m_noMemory)
            throw std::bad_alloc();
        return DisplayHost::allocatePaletteDescription();
    }
    bool createPalette(const QList<QRgb> &description) override
    {
        // A refusal short-circuits: the base class is not asked and no palette comes of it.
        return !m_refuseCreate && DisplayHost::createPalette(description);
    }
    QStringList events;

private:
    bool m_noMemory;
    bool m_refuseCreate;
};

// Must equal the text requestTerminate() records, or the rows that expect a terminate request
// fail.
const QString Terminate = QStringLiteral("<terminate>");

} // namespace

// Qt Test runs each slot once per row of its _data slot. Each run makes its own renderer and host,
// so no row sees what another left behind.
class TestDisplay : public QObject
{
    Q_OBJECT

private slots:
    void paletteSize_data();
    void paletteSize();
    void colourCube();
    void directColourGrid_data();
    void directColourGrid();
    void paletteGrid_data();
    void paletteGrid();
    void preparation_data();
    void preparation();
    void replacesThePicture();
};

void TestDisplay::paletteSize_data()
{
    // Depths above 8 bits give 0, which stands for direct colour; the others give 2 to the power
    // of the depth, as 4 bits give 16.
    QTest::addColumn<int>("depth");
    QTest::addColumn<int>("size");
    QTest::newRow("32 bits") << 32 << 0;
    QTest::newRow("24 bits") << 24 << 0;
    QTest::newRow("16 bits") << 16 << 0;
    QTest::newRow("8 bits") << 8 << 256;
    QTest::newRow("4 bits") << 4 << 16;
    QTest::newRow("1 bit") << 1 << 2;
}

void TestDisplay::paletteSize()
{
    QFETCH(int, depth);
    // QTEST takes the expected value from the row's "size" column itself, so that column needs no
    // QFETCH.
    QTEST(paletteSizeForDepth(depth), "size");
}

void TestDisplay::colourCube()
{
    // An entry's index is 36 r + 6 g + b with levels 0 to 5, and each level adds 51 to its
    // channel.
    const QList<QRgb> cube = colourCubePalette();
    QCOMPARE(cube.size(), 256);
    QCOMPARE(cube.at(0), qRgb(0, 0, 0));
    QCOMPARE(cube.at(5), qRgb(0, 0, 255));
    QCOMPARE(cube.at(30), qRgb(0, 255, 0));
    QCOMPARE(cube.at(180), qRgb(255, 0, 0));
    // Three different levels catch swapped channels: index 72 + 18 + 4 = 94 gives 2 x 51, 3 x 51
    // and 4 x 51.
    QCOMPARE(cube.at(36 * 2 + 6 * 3 + 4), qRgb(102, 153, 204));
    QCOMPARE(cube.at(215), qRgb(255, 255, 255));
    // The cube fills 6 x 6 x 6 = 216 entries; the 40 left of the 256 must be black.
    for (int index = 216; index < 256; ++index)
        QCOMPARE(cube.at(index), qRgb(0, 0, 0));
}

void TestDisplay::directColourGrid_data()
{
    // Cell (i, j) is filled with red 16 i, green 16 j and blue 128, so a row and column mix-up
    // shows in cell (1,2).
    QTest::addColumn<QPoint>("pixel");
    QTest::addColumn<QRgb>("colour");
    const QRgb black = qRgb(0, 0, 0);
    // Cell (i, j) spans x 15 j .. 15 j + 15 and y 15 i .. 15 i + 15, outline included.
    QTest::newRow("cell (0,0)") << QPoint(1, 1) << qRgb(0, 0, 128);
    QTest::newRow("cell (0,0) far corner") << QPoint(14, 14) << qRgb(0, 0, 128);
    QTest::newRow("cell (1,2)") << QPoint(31, 16) << qRgb(16, 32, 128);
    QTest::newRow("cell (15,15)") << QPoint(226, 226) << qRgb(240, 240, 128);
    // The bottom outline of row 15 would lie at y = 240, one past the last line of the picture, so
    // the fill reaches y = 239.
    QTest::newRow("last row has no outline") << QPoint(230, 239) << qRgb(240, 240, 128);
    QTest::newRow("origin outline") << QPoint(0, 0) << black;
    QTest::newRow("column 15 outline") << QPoint(15, 100) << black;
    QTest::newRow("row 30 outline") << QPoint(100, 30) << black;
    // The right edge of column 15, at 15 x 15 + 15, does fit into the 320 pixels of width.
    QTest::newRow("column 240 outline") << QPoint(240, 5) << black;
    QTest::newRow("background right of grid") << QPoint(241, 0) << black;
    QTest::newRow("background corner") << QPoint(319, 239) << black;
}

void TestDisplay::directColourGrid()
{
    QFETCH(QPoint, pixel);
    QFETCH(QRgb, colour);
    LineRenderer renderer;
    RecordingHost host;
    const DisplayResult result = PrepareDisplay(renderer, 0, host);
    QVERIFY(host.events.isEmpty());
    QVERIFY(!result.PaletteDevice);
    QVERIFY(result.palette.isEmpty());
    QCOMPARE(renderer.viewer().format(), QImage::Format_RGB32);
    QCOMPARE(renderer.viewer().pixel(pixel), colour);
}

void TestDisplay::paletteGrid_data()
{
    // Cell (i, j) shows palette entry 16 i + j: cell (13,7) is 208 + 7 = 215, the last colour of
    // the cube.
    QTest::addColumn<QPoint>("pixel");
    QTest::addColumn<int>("index");
    QTest::addColumn<QRgb>("colour");
    QTest::newRow("cell (0,0) is entry 0") << QPoint(1, 1) << 0 << qRgb(0, 0, 0);
    QTest::newRow("cell (0,5) is entry 5") << QPoint(76, 1) << 5 << qRgb(0, 0, 255);
    QTest::newRow("cell (1,14) is entry 30") << QPoint(15 * 14 + 3, 18) << 30 << qRgb(0, 255, 0);
    QTest::newRow("cell (13,7) is entry 215") << QPoint(106, 196) << 215 << qRgb(255, 255, 255);
    QTest::newRow("cell (13,8) is beyond the cube") << QPoint(121, 196) << 216 << qRgb(0, 0, 0);
    QTest::newRow("cell (15,15) is index 255") << QPoint(226, 226) << 255 << qRgb(0, 0, 0);
    QTest::newRow("outline") << QPoint(15, 50) << 0 << qRgb(0, 0, 0);
    QTest::newRow("background") << QPoint(300, 200) << 0 << qRgb(0, 0, 0);
}

void TestDisplay::paletteGrid()
{
    QFETCH(QPoint, pixel);
    QFETCH(int, index);
    QFETCH(QRgb, colour);
    LineRenderer renderer;
    RecordingHost host;
    const DisplayResult result = PrepareDisplay(renderer, 256, host);
    QVERIFY(host.events.isEmpty());
    QVERIFY(result.PaletteDevice);
    const QImage &viewer = renderer.viewer();
    QCOMPARE(viewer.format(), QImage::Format_Indexed8);
    QCOMPARE(viewer.colorTable(), colourCubePalette());
    QCOMPARE(result.palette, colourCubePalette());
    // The colour alone would not do: entry 0 and entries 216 to 255 are all black, and only the
    // index tells them apart.
    QCOMPARE(viewer.pixelIndex(pixel), index);
    QCOMPARE(viewer.pixel(pixel), colour);
}

void TestDisplay::preparation_data()
{
    QTest::addColumn<int>("paletteSize");
    QTest::addColumn<bool>("noMemory");
    // True makes the host refuse to create the palette.
    QTest::addColumn<bool>("paletteCreate");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<bool>("paletteDevice");
    QTest::addColumn<bool>("paletteMade");
    // A cell colour that tells the RGB grid apart: cell (1,2).
    QTest::addColumn<QRgb>("cell12");

    const QRgb rgbCell = qRgb(16, 32, 128);
    // Cell (1,2) shows entry 16 + 2 = 18, which is green level 3, or (0, 153, 0).
    const QRgb cubeCell = colourCubePalette().at(18);
    const QRgb black = qRgb(0, 0, 0);
    QTest::newRow("direct colour") << 0 << false << false << QStringList() << false << false << rgbCell;
    // Direct colour needs no palette, so neither refusal may have an effect.
    QTest::newRow("direct colour ignores failures") << 0 << true << true << QStringList() << false << false << rgbCell;
    QTest::newRow("palette display") << 256 << false << false << QStringList() << true << true << cubeCell;
    // Too few colours is reported, yet preparation goes on: the palette is made and the grid drawn
    // in RGB.
    QTest::newRow("16 colours") << 16 << false << false << QStringList{TooFewColoursMessage, Terminate} << false << true
                                << rgbCell;
    QTest::newRow("255 colours") << 255 << false << false << QStringList{TooFewColoursMessage, Terminate} << false
                                 << true << rgbCell;
    // More than 256 colours is no error, but the screen does not count as a palette device either.
    QTest::newRow("above 256") << 512 << false << false << QStringList() << false << true << rgbCell;
    QTest::newRow("negative size") << -1 << false << false << QStringList{TooFewColoursMessage, Terminate} << false
                                   << true << rgbCell;
    // The screen still counts as a palette device, but without a palette the cells come out black.
    QTest::newRow("no memory") << 256 << true << false << QStringList{NoMemoryMessage, Terminate} << true << false
                               << black;
    QTest::newRow("palette failure") << 256 << false << true << QStringList{PaletteFailureMessage, Terminate} << true
                                     << false << black;
    // Both faults are reported, each with its own terminate request, the colour count first.
    QTest::newRow("16 colours and no memory")
        << 16 << true << false << QStringList{TooFewColoursMessage, Terminate, NoMemoryMessage, Terminate} << false
        << false << rgbCell;
    QTest::newRow("16 colours and palette failure")
        << 16 << false << true << QStringList{TooFewColoursMessage, Terminate, PaletteFailureMessage, Terminate}
        << false << false << rgbCell;
}

void TestDisplay::preparation()
{
    QFETCH(int, paletteSize);
    QFETCH(bool, noMemory);
    QFETCH(bool, paletteCreate);
    QFETCH(bool, paletteDevice);
    QFETCH(bool, paletteMade);
    QFETCH(QRgb, cell12);

    LineRenderer renderer;
    RecordingHost host(noMemory, paletteCreate);
    const DisplayResult result = PrepareDisplay(renderer, paletteSize, host);

    QTEST(host.events, "events");
    QCOMPARE(result.PaletteDevice, paletteDevice);
    QCOMPARE(!result.palette.isEmpty(), paletteMade);
    const QImage &viewer = renderer.viewer();
    QCOMPARE(viewer.size(), QSize(320, 240));
    // The viewer is indexed exactly when it can show palette entries.
    QCOMPARE(viewer.format() == QImage::Format_Indexed8, paletteDevice && paletteMade);
    // Whatever failed, the viewer is black with the grid drawn.
    QCOMPARE(viewer.pixel(31, 16), cell12);
    QCOMPARE(viewer.pixel(0, 0), qRgb(0, 0, 0));
    QCOMPARE(viewer.pixel(300, 200), qRgb(0, 0, 0));
}

void TestDisplay::replacesThePicture()
{
    LineRenderer renderer;
    QImage earlier(400, 300, QImage::Format_RGB32);
    // White, and larger than the new picture, so that any remains of it would show in the size or
    // the corner pixel.
    earlier.fill(Qt::white);
    renderer.setViewer(earlier);
    RecordingHost host;
    PrepareDisplay(renderer, 0, host);
    QCOMPARE(renderer.viewer().size(), QSize(320, 240));
    QCOMPARE(renderer.viewer().pixel(319, 239), qRgb(0, 0, 0));
    // QImage shares its pixels between copies, so drawing the grid must not reach the caller's
    // image.
    QCOMPARE(earlier.pixel(0, 0), qRgb(255, 255, 255));
}

QTEST_GUILESS_MAIN(TestDisplay)
#include "tst_display.moc"
