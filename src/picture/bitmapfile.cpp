// SPDX-License-Identifier: MIT
#include "bitmapfile.h"

#include "system/atomicfile.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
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

namespace {
QString writeBitmap(AtomicFile &file, bool opened, const FrameStore &frame)
{
    // One write for the whole file; each part's text says what of it reached the file, as
    // three writes in turn would have reported.
    QString failure;
    const QByteArray fileHeader = bitmapFileHeader();
    const QByteArray infoHeader = bitmapInfoHeader();
    qint64 written = -1;
    if (opened && frame.isAllocated()) {
        written = file.write(
            {fileHeader, infoHeader, QByteArrayView(reinterpret_cast<const char *>(frame.data()), FrameStoreBytes)});
    } else if (opened) {
        written = file.write({fileHeader, infoHeader});
    }
    if (written < BitmapFileHeaderBytes)
        failure = QString::fromUtf8(QT_TRANSLATE_NOOP("StatusTexts", "bitmap file header error"));
    if (written < BitmapFileHeaderBytes + BitmapInfoHeaderBytes)
        failure = QString::fromUtf8(QT_TRANSLATE_NOOP("StatusTexts", "bitmap info header error"));
    const qint64 pixels = written > BitmapFileHeaderBytes + BitmapInfoHeaderBytes && frame.isAllocated()
        ? written - BitmapFileHeaderBytes - BitmapInfoHeaderBytes
        : -1;
    if (pixels != FrameStoreBytes)
        failure = QStringLiteral("save error!!") + QString::number(pixels);
    return failure;
}

QString writePng(AtomicFile &file, bool opened, const FrameStore &frame)
{
    QByteArray png;
    if (opened && frame.isAllocated()) {
        // FrameStore is bottom row first, blue before red.
        const QImage picture = QImage(frame.data(), PictureWidth, PictureHeight, FrameRowBytes, QImage::Format_BGR888)
                                   .mirrored(false, true);
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        if (!writer.write(picture))
            png.clear();
    }
    if (png.isEmpty())
        return QStringLiteral("save error!!-1");
    const qint64 written = file.write(png.constData(), png.size());
    return written == png.size() ? QString() : QStringLiteral("save error!!") + QString::number(written);
}
} // namespace

QString writePicture(AtomicFile &file, bool opened, const FrameStore &frame, PictureFormat format)
{
    return format == PictureFormat::Png ? writePng(file, opened, frame) : writeBitmap(file, opened, frame);
}

QString SaveBitmap(const QString &name, const FrameStore &frame, int *error)
{
    AtomicFile file(name, AtomicFile::Mode::Replace);
    const bool opened = file.open();
    QString failure = writePicture(file, opened, frame);
    // The unfinished file is discarded.
    if (failure.isEmpty() && !file.commit())
        failure = QStringLiteral("save error!!-1");
    if (error)
        *error = failure.isEmpty() ? 0 : file.error();
    return failure;
}

QString MakeAutoName(const QDateTime &now)
{
    static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const QDate date = now.date();
    const QTime time = now.time();
    const char name[8] = {digits[date.year() % 10],
                          digits[date.month()],
                          digits[date.day()],
                          digits[time.hour()],
                          char('0' + time.minute() / 10),
                          char('0' + time.minute() % 10),
                          char('0' + time.second() / 10),
                          char('0' + time.second() % 10)};
    return QString::fromLatin1(name, 8);
}

QString MakeAutoName()
{
    return MakeAutoName(QDateTime::currentDateTime());
}
