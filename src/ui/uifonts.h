// Fonts of the windows: a Japanese-capable fixed-pitch face stands in for the designed one.
#pragma once

#include <QString>

inline const QString JapaneseFixedFamily = QStringLiteral("Noto Sans Mono CJK JP");

// Lets the fixed-pitch face fall back to other faces with Japanese glyphs where it is not
// installed. Safe to call more than once.
void registerFontFallbacks();
