// SPDX-License-Identifier: MIT
// Picture file output: the 24-bit 320 x 240 bitmap (or a PNG of the same pixels) written from
// FrameStore, and the 8-character automatic file names made from the clock.
#pragma once

#include "framestore.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

class AtomicFile;

enum class PictureFormat { Bmp, Png };

inline constexpr int BitmapFileHeaderBytes = 14;
inline constexpr int BitmapInfoHeaderBytes = 40;
inline constexpr int BitmapFileBytes = BitmapFileHeaderBytes + BitmapInfoHeaderBytes + FrameStoreBytes; // 230454

// The 14-byte file header and the 40-byte information header, as written before the pixels.
[[nodiscard]] QByteArray bitmapFileHeader();
[[nodiscard]] QByteArray bitmapInfoHeader();

// Writes FrameStore to `name` as a complete bitmap file, as the user asked for it: a file of
// that name is replaced, following symbolic links, keeping its mode, refusing one the user may
// not write (see AtomicFile). The file appears only once it is whole, so a failure never leaves
// a partial file and never harms an existing one. Returns the text the status panel shows for
// a failure, or an empty string on success.
// `error`, where given, gets the system's reason (errno) of a failure.
[[nodiscard]] QString SaveBitmap(const QString &name, const FrameStore &frame, int *error = nullptr);

// Writes FrameStore into `file` in `format`; `opened` is what file.open() said. Returns the
// status panel text of a failure (the three texts of a file that could not be created end in
// "save error!!-1"), or an empty string when every byte was written.
[[nodiscard]] QString writePicture(AtomicFile &file, bool opened, const FrameStore &frame,
                                   PictureFormat format = PictureFormat::Bmp);

// The 8-character automatic name: year mod 10, month, day and hour as digits of
// "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ", then minutes and seconds as two digits each.
[[nodiscard]] QString MakeAutoName(const QDateTime &now);
[[nodiscard]] QString MakeAutoName();
