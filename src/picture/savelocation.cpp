// SPDX-License-Identifier: MIT
#include "savelocation.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

SaveLocation::~SaveLocation()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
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
    if (QFile::encodeName(text) == folder)
        return text;
    const int fd = ::open(folder.isEmpty() ? "." : folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        // The save then fails with the folder's own reason.
        return text;
    }
    if (m_descriptor < 0) {
        m_descriptor = fd;
        m_text = QStringLiteral("/proc/self/fd/%1/").arg(fd);
    } else {
        ::dup3(fd, m_descriptor, O_CLOEXEC);
        ::close(fd);
    }
    m_folder = folder;
    return m_text;
}

QByteArray SaveLocation::shownBytes(const QString &path) const
{
    if (m_descriptor >= 0 && path.startsWith(m_text))
        return m_folder + QFile::encodeName(path.mid(m_text.size()));
    return QFile::encodeName(path);
}

QString SaveLocation::shownPath(const QString &path) const
{
    return QFile::decodeName(shownBytes(path));
}
