// Picture side of the capture-device simulator: test pictures, fitting and the wire encoding.
#pragma once

#include <QByteArray>
#include <QImage>

#include <array>

namespace LumidexSim {

inline constexpr int pictureWidth = 320;
inline constexpr int pictureHeight = 240;
inline constexpr int lineBytes = pictureWidth * 2;
inline constexpr int headerBytes = 12;
inline constexpr qint32 totalBytes = headerBytes + pictureHeight * lineBytes; // 153612

inline constexpr char syncWord[] = "QORVANT:";
inline constexpr char greetingText[] = "LUMIDEX-SIM 1.0";
inline constexpr char reply[] = "OK\r";

using InfoBytes = std::array<quint8, 8>;

// 8-bit channels to the 5-6-5 word; the low bits are dropped, not rounded.
[[nodiscard]] quint16 encodePixel(QRgb colour);

// Scales to 320 x 240 keeping the aspect ratio, centred on black; transparency is composed over black.
[[nodiscard]] QImage fitPicture(const QImage &image);

// Colour ramps with row labels and the picture number, drawn without any font machinery.
[[nodiscard]] QImage builtinPicture(int number);

// Info bytes of the header: picture number (16-bit LE), width, height (16-bit LE), bits per pixel, 0.
[[nodiscard]] InfoBytes pictureInfo(int number);

// Header and 240 lines of 640 bytes, top row first; the image is fitted first when it is not 320 x 240.
[[nodiscard]] QByteArray encodePicture(const QImage &image, const InfoBytes &info);

// Stray bytes, the sync word and the greeting line up to and including its carriage return.
[[nodiscard]] QByteArray greetingBlock();

// Everything the receiving program sees of one picture: greeting block, header and lines.
[[nodiscard]] QByteArray recordPicture(const QImage &image, int number);

} // namespace LumidexSim
