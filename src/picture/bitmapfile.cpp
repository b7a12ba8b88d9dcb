#include "bitmapfile.h"

#include "atomicfile.h"

#include <QFileInfo>
#include <QtEndian>

namespace {
void putLE16(QByteArray &bytes, int offset, quint16 value)
{
    qToLittleEndian(value, bytes.data() + offset);
}
void putLE32(QByteArray &bytes, int offset, quint32 value)
{
    qToLittleEndian(value, bytes.data() + offset);
}
} // namespace

QByteArray bitmapFileHeader()
{
    QByteArray header(BitmapFileHeaderBytes, '\0');
    header[0] = 'B';
    header[1] = 'M';
    putLE32(header, 2, BitmapFileBytes);
    putLE32(header, 10, BitmapFileHeaderBytes + BitmapInfoHeaderBytes);
    return header;
}

QByteArray bitmapInfoHeader()
{
    QByteArray header(BitmapInfoHeaderBytes, '\0');
    putLE32(header, 0, BitmapInfoHeaderBytes);
    putLE32(header, 4, PictureWidth);
    putLE32(header, 8, PictureHeight); // positive: bottom row first
    putLE16(header, 12, 1);
    putLE16(header, 14, 24);
    return header; // no compression, every other field 0
}

QString SaveBitmap(const QString &name, const FrameStore &frame)
{
    // Every write reports what really reached the file, as the failure texts expect; the file
    // takes `name` only when all of it was written.
    AtomicFile file(name);
    const bool opened = file.open();

    QString failure;
    const QByteArray fileHeader = bitmapFileHeader();
    if (!opened || file.write(fileHeader.constData(), BitmapFileHeaderBytes) != BitmapFileHeaderBytes)
        failure = QString::fromUtf8(QT_TRANSLATE_NOOP("StatusTexts", "bitmap file header error"));
    const QByteArray infoHeader = bitmapInfoHeader();
    if (!opened || file.write(infoHeader.constData(), BitmapInfoHeaderBytes) != BitmapInfoHeaderBytes)
        failure = QString::fromUtf8(QT_TRANSLATE_NOOP("StatusTexts", "bitmap info header error"));

    qint64 written = -1;
    if (opened && frame.isAllocated())
        written = file.write(reinterpret_cast<const char *>(frame.data()), FrameStoreBytes);
    if (written != FrameStoreBytes)
        failure = QStringLiteral("save error!!") + QString::number(written);

    if (!failure.isEmpty())
        return failure; // the unfinished file is discarded
    if (!file.commit())
        return QStringLiteral("save error!!-1");
    return {};
}

QString MakeAutoName(const QDateTime &now)
{
    static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const QDate date = now.date();
    const QTime time = now.time();
    QString name;
    name += QLatin1Char(digits[date.year() % 10]);
    name += QLatin1Char(digits[date.month()]);
    name += QLatin1Char(digits[date.day()]);
    name += QLatin1Char(digits[time.hour()]);
    name += time.toString(QStringLiteral("mmss"));
    return name;
}

QString MakeAutoName()
{
    return MakeAutoName(QDateTime::currentDateTime());
}

QString freeAutoSavePath(const QString &folderText, const QString &autoName, int firstVariant, int *usedVariant)
{
    const QString suffix = QStringLiteral(".BMP");
    const auto pathFor = [&](int variant) {
        return variant <= 1 ? folderText + autoName + suffix
                            : folderText + autoName + QLatin1Char('_') + QString::number(variant) + suffix;
    };
    int variant = qMax(1, firstVariant);
    QString path = pathFor(variant);
    while (QFileInfo::exists(path))
        path = pathFor(++variant);
    if (usedVariant)
        *usedVariant = variant;
    return path;
}
