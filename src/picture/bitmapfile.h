// SPDX-License-Identifier: MIT
// Picture file output: the 24-bit 320 x 240 bitmap (or a PNG of the same pixels) written from
// FrameStore, and the outcome of a save, the same for every save (automatic or by hand).
#pragma once

#include "framestore.h"

#include "system/failure.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class AtomicFile;

enum class PictureFormat { Bmp, Png };

// The last variant an automatic name can take: "NAME_100000".
inline constexpr int AutoNameMaxVariant = 100000;

// The outcome of writing a picture file: where it stopped, how much of the picture reached the
// file and the system's reason. What the user reads of it is made here alone.
struct SaveResult
{
    enum class Stage : quint8 {
        Saved,      // the file is in place
        Open,       // no file could be made to write into
        Write,      // the picture did not all reach the file (or there was none to write)
        Place,      // the complete file could not be put in place under its name
        NoFreeName, // every variant of the automatic name is taken
        NoMemory,   // the save could not be done for want of memory
    };

    Stage stage = Stage::Saved;
    QString path;        // the file written, or the name last tried
    qint64 written = -1; // the picture's bytes in the file (a bitmap's after its headers); -1: none
    int error = 0;       // the system's reason (errno); 0 where it gave none
    int variant = 0;     // the automatic name's variant the file took; 0 for any other

    [[nodiscard]] bool saved() const { return stage == Stage::Saved; }
    // Nothing when saved; otherwise its status panel text: "save error!!N", where N is the
    // picture's bytes written or -1 (for a name with no variant left, with why).
    [[nodiscard]] Failure failure() const;
    // The system's words for the failure ("No space left on device"); empty where it gave none.
    [[nodiscard]] QString reason() const;
};

inline constexpr int BitmapFileHeaderBytes = 14;
inline constexpr int BitmapInfoHeaderBytes = 40;
inline constexpr int BitmapFileBytes = BitmapFileHeaderBytes + BitmapInfoHeaderBytes + FrameStoreBytes; // 230454

// The 14-byte file header and the 40-byte information header, as written before the pixels.
[[nodiscard]] QByteArray bitmapFileHeader();
[[nodiscard]] QByteArray bitmapInfoHeader();

// Writes FrameStore to `name` as a complete bitmap file, as the user asked for it: a file of
// that name is replaced, following symbolic links, keeping its mode, refusing one the user may
// not write (see AtomicFile). The file appears only once it is whole, so a failure never leaves
// a partial file and never harms an existing one.
[[nodiscard]] SaveResult SaveBitmap(const QString &name, const FrameStore &frame);

// Writes FrameStore into `file` in `format`; `opened` is what file.open() said. Saved when
// every byte was written; the path is the caller's to fill in.
[[nodiscard]] SaveResult writePicture(AtomicFile &file, bool opened, const FrameStore &frame,
                                      PictureFormat format = PictureFormat::Bmp);
