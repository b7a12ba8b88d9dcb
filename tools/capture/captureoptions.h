// The command line of lumidex-capture: where the bytes come from, where pictures go and
// when the run ends.
#pragma once

#include "picture/bitmapfile.h"

#include <QString>
#include <QStringList>

inline constexpr int ExitSuccess = 0;
inline constexpr int ExitFailure = 1;
inline constexpr int ExitUsage = 2;

struct CaptureOptions
{
    enum class Source { Port, Input };

    Source source = Source::Port;
    QString device;      // --port: a device path or COM1..COM8
    qint32 bitRate = 57600;
    QString inputFile;   // --input: a recording, "-" for standard input
    QString folder;      // --dir: empty for the current folder
    qint64 count = 0;    // --count: pictures before the run ends; 0 runs until interrupted
    QString recordFile;  // --record: every byte read from the port goes here
    PictureFormat format = PictureFormat::Bmp; // --format: how pictures are saved
    bool help = false;
};

struct ParsedCaptureOptions
{
    CaptureOptions options;
    // Empty when the command line is usable; otherwise what is wrong with it.
    QString error;
};

// `arguments` includes the program name first, as QCoreApplication::arguments() gives it.
[[nodiscard]] ParsedCaptureOptions parseCaptureOptions(const QStringList &arguments);
[[nodiscard]] QString captureUsage();
