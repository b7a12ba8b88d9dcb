#include "uifonts.h"

#include <QFont>
#include <QStringList>

void registerFontFallbacks()
{
    static const bool registered = [] {
        QFont::insertSubstitutions(JapaneseFixedFamily,
                                   {QStringLiteral("Noto Sans CJK JP"), QStringLiteral("IPAGothic"),
                                    QStringLiteral("VL Gothic"), QStringLiteral("TakaoGothic"),
                                    QStringLiteral("Droid Sans Fallback"), QStringLiteral("DejaVu Sans Mono")});
        return true;
    }();
    Q_UNUSED(registered);
}
