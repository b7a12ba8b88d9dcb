// SPDX-License-Identifier: MIT
// Picture file output: the 24-bit 320 x 240 bitmap (or a PNG of the same pixels) written from
// FrameStore.
#pragma once

#include "framestore.h"
#include "saveresult.h"

#include <QByteArray>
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
// a partial file and never harms an existing one.
[[nodiscard]] SaveResult SaveBitmap(const QString &name, const FrameStore &frame);

// Writes FrameStore into `file` in `format`; `opened` is what file.open() said. Saved when
// every byte was written; the path is the caller's to fill in.
[[nodiscard]] SaveResult writePicture(AtomicFile &file, bool opened, const FrameStore &frame,
                                      PictureFormat format = PictureFormat::Bmp);
