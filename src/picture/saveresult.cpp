// SPDX-License-Identifier: MIT
#include "saveresult.h"

#include "autosave.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstring>

namespace {
// A bitmap write that stopped in a header was once told by the header's own text, but the
// pixels' "save error!!-1" told after it is what stays; the texts remain for the translations.
[[maybe_unused]] const char *const HeaderFailures[] = {QT_TRANSLATE_NOOP("StatusTexts", "bitmap file header error"),
                                                       QT_TRANSLATE_NOOP("StatusTexts", "bitmap info header error")};

// "NAME.EXT to NAME_100000.EXT" for the automatic name a path of its variants was made from.
QString variantRange(const QString &path)
{
    const QString file = QFileInfo(path).fileName();
    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot < 0 ? QString() : file.mid(dot);
    QString stem = dot < 0 ? file : file.left(dot);
    const qsizetype underscore = stem.lastIndexOf(QLatin1Char('_'));
    if (underscore >= 0)
        stem.truncate(underscore);
    return QCoreApplication::translate("AutoSaveNamer", "(no free name: %1 to %2 are all taken)")
        .arg(stem + extension, stem + QLatin1Char('_') + QString::number(AutoSaveNamer::MaxVariant) + extension);
}
} // namespace

QString SaveResult::failureText() const
{
    switch (stage) {
    case Stage::Saved:
        return {};
    case Stage::Write:
        return QStringLiteral("save error!!") + QString::number(written);
    case Stage::NoFreeName:
        return QStringLiteral("save error!!-1 ") + variantRange(path);
    case Stage::Open:
    case Stage::Place:
    case Stage::NoMemory:
        break;
    }
    return QStringLiteral("save error!!-1");
}

QString SaveResult::reason() const
{
    return error ? QString::fromLocal8Bit(std::strerror(error)) : QString();
}
