#include "picture/savepaths.h"

QString folderWithSeparator(const QString &folder)
{
    const qsizetype lastSeparator = folder.lastIndexOf(QLatin1Char('/'));
    if (folder.size() - (lastSeparator + 1) > 0)
        return folder + QLatin1Char('/');
    return folder;
}

std::optional<QString> bitmapSavePath(const QString &chosen)
{
    const qsizetype nameStart = chosen.lastIndexOf(QLatin1Char('/')) + 1;
    const qsizetype dot = chosen.lastIndexOf(QLatin1Char('.'));
    if (dot < nameStart)
        return chosen + QStringLiteral(".BMP");
    if (chosen.mid(dot + 1).compare(QLatin1String("BMP"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    return chosen;
}
