// SPDX-License-Identifier: MIT
#include "uifonts.h"

#include <QFont>
#include <QStringList>
#include <QWidget>

void registerFontFallbacks()
{
    // The initializer runs on the first call only; later calls leave Qt's application-wide
    // substitution table alone.
    static const bool registered = [] {
        // Order is preference: Qt tries these families from first to last.
        QFont::insertSubstitutions(JapaneseFixedFamily,
                                   {QStringLiteral("Noto Sans CJK JP"), QStringLiteral("IPAGothic"),
                                    QStringLiteral("VL Gothic"), QStringLiteral("TakaoGothic"),
                                    QStringLiteral("Droid Sans Fallback"), QStringLiteral("DejaVu Sans Mono")});
        return true;
    }();
    Q_UNUSED(registered);
}

void setPixelFont(QWidget *widget, const QString &family, int pixelSize)
{
    // Built afresh, so a weight or slant set earlier on the widget itself is dropped.
    QFont font(family);
    // Must be above zero: Qt ignores other sizes with a warning.
    font.setPixelSize(pixelSize);
    widget->setFont(font);
}
