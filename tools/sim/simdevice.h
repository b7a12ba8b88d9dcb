// SPDX-License-Identifier: MIT
// Picture side of the capture-device simulator: test pictures, fitting and the wire encoding,
// and the faults of real devices and cables it can play on purpose.
//
// The wire protocol is written here a second time, on purpose: the simulator is what the
// receiver is tested against, so it takes none of the core's protocol constants (sync string,
// header and line sizes), and a mistake in those shows up as a disagreement instead of being
// shared by both ends.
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

// What the device gets wrong; the defaults send a faithful stream.
struct Faults
{
    int strayBytes = -1;               // noise bytes before each sync string; -1: the usual line end
    bool noCarriageReturn = false;     // the greeting line never ends
    int headerBytesSent = headerBytes; // the header cut after this many bytes
    int lineLength = lineBytes;        // bytes in each line; the header announces what is sent
    int extraLines = 0;                // lines past the 240th, announced in the header
    int cutAtLine = -1;                // the picture stops after this many lines; -1: it does not
    bool noWait = false;               // the picture follows the greeting without waiting for "OK\r"
    int sentAt = 0;                    // the device's own bit rate, not the line's; 0: the line's

    [[nodiscard]] bool any() const
    {
        return strayBytes >= 0 || noCarriageReturn || headerBytesSent != headerBytes || lineLength != lineBytes
            || extraLines != 0 || cutAtLine >= 0 || noWait || sentAt != 0;
    }
};

// `count` bytes of noise that never hold a Q, so they cannot break the sync string after them.
[[nodiscard]] QByteArray noise(int count, int seed);

// 8-bit channels to the 5-6-5 word; the low bits are dropped, not rounded.
[[nodiscard]] quint16 encodePixel(QRgb colour);

// Scales to 320 x 240 keeping the aspect ratio, centred on black; transparency is composed over black.
[[nodiscard]] QImage fitPicture(const QImage &image);

// Colour ramps with row labels and the picture number, drawn without any font machinery.
[[nodiscard]] QImage builtinPicture(int number);

// Info bytes of the header: picture number (16-bit LE), width, height (16-bit LE), bits per pixel, 0.
[[nodiscard]] InfoBytes pictureInfo(int number);

// Header and 240 lines of 640 bytes, top row first; the image is fitted first when it is not 320 x 240.
// With faults: lines of another length, extra lines, a cut header or a picture cut short.
[[nodiscard]] QByteArray encodePicture(const QImage &image, const InfoBytes &info, const Faults &faults = {});

// Stray bytes, the sync word and the greeting line up to and including its carriage return.
// `number` seeds the noise of a --stray fault.
[[nodiscard]] QByteArray greetingBlock(const Faults &faults = {}, int number = 1);

// Everything the receiving program sees of one picture: greeting block, header and lines.
[[nodiscard]] QByteArray recordPicture(const QImage &image, int number, const Faults &faults = {});

} // namespace LumidexSim
