// SPDX-License-Identifier: MIT
#include "picture/savepaths.h"

namespace {

template<typename Text, typename Char> Text withSeparator(const Text &folder, Char separator)
{
    const qsizetype lastSeparator = folder.lastIndexOf(separator);
    if (folder.size() - (lastSeparator + 1) > 0)
        return folder + separator;
    return folder;
}

} // namespace

QString folderWithSeparator(const QString &folder)
{
    return withSeparator(folder, QLatin1Char('/'));
}

QByteArray folderWithSeparator(const QByteArray &folder)
{
    return withSeparator(folder, '/');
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
