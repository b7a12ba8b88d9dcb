// SPDX-License-Identifier: MIT
// Fonts of the windows: a Japanese-capable fixed-pitch face stands in for the designed one.
#pragma once

#include <QString>

class QWidget;

inline const QString JapaneseFixedFamily = QStringLiteral("Noto Sans Mono CJK JP");
// The window font, "System" 13 pixels high in the design.
inline const QString WindowFamily = QStringLiteral("Sans Serif");

// Lets the fixed-pitch face fall back to other faces with Japanese glyphs where it is not
// installed. Safe to call more than once.
void registerFontFallbacks();

// Sets a widget's font by face and pixel height; children without a font of their own take it.
// (Form files know only point sizes, and style sheets would slow every repaint down.)
void setPixelFont(QWidget *widget, const QString &family, int pixelSize);
