// SPDX-License-Identifier: MIT
#include "bitmapfile.h"

#include "system/atomicfile.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QtEndian>

#include <cstring>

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
// The picture's bytes written: a bitmap's after its headers, -1 when none reached the file.
qint64 writeBitmap(AtomicFile &file, const FrameStore &frame)
{
    // One write for the whole file.
    const QByteArray fileHeader = bitmapFileHeader();
    const QByteArray infoHeader = bitmapInfoHeader();
    if (!frame.isAllocated()) {
        (void)file.write({fileHeader, infoHeader});
        return -1;
    }
    const qint64 written = file.write(
        {fileHeader, infoHeader, QByteArrayView(reinterpret_cast<const char *>(frame.data()), FrameStoreBytes)});
    return written > BitmapFileHeaderBytes + BitmapInfoHeaderBytes
        ? written - BitmapFileHeaderBytes - BitmapInfoHeaderBytes
        : -1;
}

// The same for a PNG, whose bytes are all the picture's: -1 when it could not be made.
qint64 writePng(AtomicFile &file, const FrameStore &frame, qint64 &size)
{
    QByteArray png;
    if (frame.isAllocated()) {
        // FrameStore is bottom row first, blue before red.
        const QImage picture = QImage(frame.data(), PictureWidth, PictureHeight, FrameRowBytes, QImage::Format_BGR888)
                                   .mirrored(false, true);
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        if (!writer.write(picture))
            png.clear();
    }
    size = png.size();
    if (png.isEmpty())
        return -1;
    return file.write(png.constData(), png.size());
}
} // namespace

SaveResult writePicture(AtomicFile &file, bool opened, const FrameStore &frame, PictureFormat format)
{
    SaveResult result;
    if (!opened) {
        result.stage = SaveResult::Stage::Open;
        result.error = file.error();
        return result;
    }
    qint64 whole = FrameStoreBytes;
    result.written = format == PictureFormat::Png ? writePng(file, frame, whole) : writeBitmap(file, frame);
    if (result.written != whole) {
        result.stage = SaveResult::Stage::Write;
        result.error = file.error();
    }
    return result;
}

SaveResult SaveBitmap(const QString &name, const FrameStore &frame)
{
    AtomicFile file(name, AtomicFile::Mode::Replace);
    const bool opened = file.open();
    SaveResult result = writePicture(file, opened, frame);
    result.path = name;
    // The unfinished file is discarded.
    if (result.saved() && !file.commit()) {
        result.stage = SaveResult::Stage::Place;
        result.error = file.error();
    }
    return result;
}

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
        .arg(stem + extension, stem + QLatin1Char('_') + QString::number(AutoNameMaxVariant) + extension);
}
} // namespace

Failure SaveResult::failure() const
{
    switch (stage) {
    case Stage::Saved:
        return {};
    case Stage::Write:
        return Failure(QStringLiteral("save error!!") + QString::number(written));
    case Stage::NoFreeName:
        return Failure(QStringLiteral("save error!!-1 ") + variantRange(path));
    case Stage::Open:
    case Stage::Place:
    case Stage::NoMemory:
        break;
    }
    return Failure(QStringLiteral("save error!!-1"));
}

QString SaveResult::reason() const
{
    return error ? QString::fromLocal8Bit(std::strerror(error)) : QString();
}
