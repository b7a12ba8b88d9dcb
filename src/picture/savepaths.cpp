// SPDX-License-Identifier: MIT
#include "savepaths.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <sys/stat.h>

namespace {

template<typename Text, typename Char> Text withSeparator(const Text &folder, Char separator)
{
    // Without a separator this is -1, so the whole text counts as the part after it: "pics" leaves
    // 4 - 0 = 4 and gets one, while "pics/" leaves 5 - 5 = 0.
    const qsizetype lastSeparator = folder.lastIndexOf(separator);
    if (folder.size() - (lastSeparator + 1) > 0)
        return folder + separator;
    return folder;
}

// The longest name an automatic save gives a file: "NNNNNNNN_100000.BMP".
constexpr int LongestAutoNameBytes = 19;

[[nodiscard]] QByteArray withoutTrailingSeparators(QByteArray path)
{
    // Stops at one character so that the root "/" is not emptied.
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    return path;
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
    // A dot before the name belongs to a folder: in "/a.b/pic" the name starts at 5 and the dot is
    // at 2, so the extension is added. No dot at all gives -1, which is below every start.
    if (dot < nameStart)
        return chosen + QStringLiteral(".BMP");
    if (chosen.mid(dot + 1).compare(QLatin1String("BMP"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    return chosen;
}

QString defaultPicturesFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!folder.isEmpty())
        return QDir::cleanPath(folder);
    return QDir::homePath() + QStringLiteral("/Pictures");
}

QByteArray saveFolderBytes(const QByteArray &folderText)
{
    // Only the "~" is dropped below, so its "/" separates the home folder from the rest.
    if (folderText.startsWith("~/"))
        return QFile::encodeName(QDir::homePath()) + folderText.mid(1);
    return folderText;
}

bool fitsPathLimit(const QByteArray &folder)
{
    // The 1 is the terminating zero: a folder of 4076 bytes just fits, as 4076 + 19 + 1 = 4096.
    return folder.size() + LongestAutoNameBytes + 1 <= PathLimitBytes;
}

void createPicturesFolderFor(const QByteArray &folder)
{
    if (folder.isEmpty())
        return;
    const QByteArray path = withoutTrailingSeparators(folder);
    const QByteArray pictures = QFile::encodeName(defaultPicturesFolder());
    // Cleaning also catches other spellings of the same folder, such as one with a doubled "/".
    if (path != pictures && QDir::cleanPath(QFile::decodeName(path)) != defaultPicturesFolder())
        return;
    struct stat info = {};
    if (::stat(pictures.constData(), &info) == 0 || errno != ENOENT)
        return;
    // Only the folder itself: a missing home is not ours to make. The mode is narrowed by the
    // umask, as every folder the user makes is.
    (void)::mkdir(pictures.constData(), 0777);
}

QUrl fileUrl(const QByteArray &path)
{
    // A literal "%" in a name becomes "%25", so it is not taken for an escape; "/" is left alone
    // to keep separating folders.
    return QUrl::fromEncoded("file://" + path.toPercentEncoding("/"), QUrl::StrictMode);
}
