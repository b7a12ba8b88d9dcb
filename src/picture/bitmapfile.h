// Picture file output: the 24-bit 320 x 240 bitmap written from FrameStore, and the
// 8-character automatic file names made from the clock.
#pragma once

#include "framestore.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

inline constexpr int BitmapFileHeaderBytes = 14;
inline constexpr int BitmapInfoHeaderBytes = 40;
inline constexpr int BitmapFileBytes = BitmapFileHeaderBytes + BitmapInfoHeaderBytes + FrameStoreBytes; // 230454

// The 14-byte file header and the 40-byte information header, as written before the pixels.
[[nodiscard]] QByteArray bitmapFileHeader();
[[nodiscard]] QByteArray bitmapInfoHeader();

// Writes FrameStore to `name` as a complete bitmap file. The file appears only once it is
// whole: it is written to a temporary file and renamed over the name, so a failure never
// leaves a partial file and never harms an existing one. Returns the text the status panel
// shows for a failure, or an empty string on success.
[[nodiscard]] QString SaveBitmap(const QString &name, const FrameStore &frame);

// The 8-character automatic name: year mod 10, month, day and hour as digits of
// "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ", then minutes and seconds as two digits each.
[[nodiscard]] QString MakeAutoName(const QDateTime &now);
[[nodiscard]] QString MakeAutoName();

// The path for an automatic save: folder text, automatic name and ".BMP". When that file
// exists already, the first free variant "NAME_2.BMP", "NAME_3.BMP", ... so no earlier
// picture is overwritten. `firstVariant` skips variants known to be taken (1 is the plain name).
[[nodiscard]] QString freeAutoSavePath(const QString &folderText, const QString &autoName, int firstVariant = 1,
                                       int *usedVariant = nullptr);
