// SPDX-License-Identifier: MIT
// Display preparation, done once while the main window is created: the viewer picture in the
// display's kind of colour (with the program's 216-colour palette on palette displays), its
// black background and the grid of colour cells that shows until received lines cover it.
#pragma once

#include <QImage>
#include <QList>
#include <QString>

class LineRenderer;

// What display preparation needs of the program: the palette's memory and the display's
// palette, and the reports of its fatal conditions.
class DisplayHost
{
public:
    virtual ~DisplayHost() = default;
    // The palette's 256-entry description (colourCubePalette()); throws std::bad_alloc when
    // memory is short.
    [[nodiscard]] virtual QList<QRgb> allocatePaletteDescription();
    // Whether the display makes a palette from `description`.
    [[nodiscard]] virtual bool createPalette(const QList<QRgb> &description);
    // A modal message box; returns once the user has dismissed it.
    virtual void showFatalMessage(const QString &text) = 0;
    // Asks the event loop to end; returns at once, so preparation goes on to its end.
    virtual void requestTerminate() = 0;
};

struct DisplayResult
{
    // The viewer is an indexed picture whose cells name palette entries.
    bool PaletteDevice = false;
    // The palette made for the viewer (256 entries), empty when none was made.
    QList<QRgb> palette;
};

inline const QString TooFewColoursMessage =
    QString::fromUtf8(QT_TRANSLATE_NOOP("StatusTexts", "色数が足りない為、強制終了します。"));
inline const QString NoMemoryMessage =
    QString::fromUtf8(QT_TRANSLATE_NOOP("StatusTexts", "メモリ不足の為、強制終了します。"));
inline const QString PaletteFailureMessage =
    QString::fromUtf8(QT_TRANSLATE_NOOP("StatusTexts", "pallete create failer !!"));

inline constexpr int PaletteEntries = 216;

// The palette size a screen of `depth` bits per pixel offers: 0 for direct colour (above
// 8 bits), 256 for 8 bits, 2^depth below.
[[nodiscard]] int paletteSizeForDepth(int depth);

// Entry 36 r + 6 g + b is (51 r, 51 g, 51 b); the table is padded to 256 entries with black,
// so that a picture index beyond the cube shows black.
[[nodiscard]] QList<QRgb> colourCubePalette();

// Gives `renderer` a fresh 320 x 240 viewer, builds the palette when the display has one
// (`paletteSize` not 0), paints the viewer black and draws the colour grid. Fatal conditions
// (too few colours, no memory, no palette) are reported through `host` and preparation goes
// on regardless.
DisplayResult PrepareDisplay(LineRenderer &renderer, int paletteSize, DisplayHost &host);

// The 16 x 16 grid of 16-pixel cells on a 15-pixel pitch, each outlined in black: palette
// entry 16 i + j in cell (i, j) on a palette device, else red 16 i, green 16 j, blue 128.
void DrawColorPattern(QImage &viewer, bool paletteDevice);
