#include "memoryport.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#ifdef Q_OS_LINUX
#include <sys/mman.h>
#endif
#include <cstring>

QString MemoryPort::load(const QString &fileName)
{
    const bool fromStdin = fileName == QLatin1String("-");
    const QString shownName = fromStdin ? QCoreApplication::translate("Capture", "standard input") : fileName;
    if (!fromStdin && QFileInfo(fileName).isDir())
        return QCoreApplication::translate("Capture", "%1: is a folder").arg(shownName);

    if (!fromStdin)
        m_file.setFileName(fileName);
    const bool opened = fromStdin ? m_file.open(stdin, QIODevice::ReadOnly)
                                  : m_file.open(QIODevice::ReadOnly);
    if (!opened)
        return QStringLiteral("%1: %2").arg(shownName, m_file.errorString());

    // A regular file is mapped, so replay costs no copy; anything without a size is read whole.
    if (!m_file.isSequential() && m_file.size() > 0) {
#ifdef Q_OS_LINUX
        // All pages mapped at once: a long recording would otherwise take one page fault
        // per 4 KiB, which costs more than converting the pictures.
        void *populated = ::mmap(nullptr, size_t(m_file.size()), PROT_READ, MAP_PRIVATE | MAP_POPULATE,
                                 m_file.handle(), 0);
        if (populated != MAP_FAILED) {
            m_mapping = populated;
            m_data = static_cast<const uchar *>(populated);
            m_size = m_file.size();
            m_position = 0;
            return {};
        }
#endif
        if (uchar *mapped = m_file.map(0, m_file.size())) {
            m_data = mapped;
            m_size = m_file.size();
            m_position = 0;
            return {};
        }
    }
    QByteArray bytes = m_file.readAll();
    if (m_file.error() != QFileDevice::NoError)
        return QStringLiteral("%1: %2").arg(shownName, m_file.errorString());
    m_file.close();
    setBytes(bytes);
    return {};
}

MemoryPort::~MemoryPort()
{
#ifdef Q_OS_LINUX
    if (m_mapping)
        ::munmap(m_mapping, size_t(m_size));
#endif
}

void MemoryPort::setBytes(const QByteArray &bytes)
{
    m_owned = bytes;
    m_data = reinterpret_cast<const uchar *>(m_owned.constData());
    m_size = m_owned.size();
    m_position = 0;
}

int MemoryPort::ReadComm(quint8 *buffer, int count)
{
    const qint64 n = std::min<qint64>(count, m_size - m_position);
    if (n <= 0)
        return 0;
    std::memcpy(buffer, m_data + m_position, size_t(n));
    m_position += n;
    return int(n);
}

int MemoryPort::WriteComm(const quint8 *bytes, int count)
{
    Q_UNUSED(bytes);
    return count;
}
