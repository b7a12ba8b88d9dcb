// SPDX-License-Identifier: MIT
#include "savelocation.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

// Gives the save folder a text that names can be appended to, even where its bytes cannot be
// carried by a QString. SaveLocation works out the folder's bytes and uses their plain text if
// that encodes back to the same bytes; otherwise HeldFolder opens the folder and lends the text of
// its descriptor path. Paths made from that text are translated back before the user sees them.
HeldFolder::~HeldFolder()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

int HeldFolder::open(const QByteArray &bytes, const QByteArray &shownBytes)
{
    const int fd = ::open(bytes.isEmpty() ? "." : bytes.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    if (m_descriptor < 0) {
        m_descriptor = fd;
        m_text = QStringLiteral("/proc/self/fd/%1/").arg(fd);
    } else {
        ::dup3(fd, m_descriptor, O_CLOEXEC);
        ::close(fd);
    }
    m_shown = shownBytes;
    return 0;
}

std::optional<QByteArray> HeldFolder::shownBytes(const QString &path) const
{
    if (m_descriptor < 0 || !path.startsWith(m_text))
        return std::nullopt;
    // The shown folder is joined on as it is, so it has to bring its own "/": "pics/" and
    // "/proc/self/fd/7/A.BMP" give "pics/A.BMP".
    return m_shown + QFile::encodeName(path.mid(m_text.size()));
}

void SaveLocation::setLoaded(const QByteArray &bytes, const QString &text)
{
    m_loadedBytes = bytes;
    m_loadedText = text;
}

QByteArray SaveLocation::bytes() const
{
    if (!m_loadedBytes.isEmpty() && m_shown == m_loadedText)
        return saveFolderBytes(m_loadedBytes);
    return saveFolderBytes(QFile::encodeName(m_shown));
}

QString SaveLocation::textForSave()
{
    const QByteArray folder = bytes();
    // A fresh account has no pictures folder yet; any other missing folder is reported.
    createPicturesFolderFor(folder);
    const QString text = QFile::decodeName(folder);
    // Decoding loses bytes that are not valid text, and the text would then name a different
    // folder.
    if (QFile::encodeName(text) == folder)
        return text;
    // A folder that cannot be opened makes the save fail with the folder's own reason.
    return m_held.open(folder, folder) == 0 ? m_held.text() : text;
}

QByteArray SaveLocation::shownBytes(const QString &path) const
{
    return m_held.shownBytes(path).value_or(QFile::encodeName(path));
}

QString SaveLocation::shownPath(const QString &path) const
{
    return QFile::decodeName(shownBytes(path));
}
