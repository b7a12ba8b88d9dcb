// SPDX-License-Identifier: MIT
// The command line of lumidex-capture: where the bytes come from, where pictures go and
// when the run ends.
#pragma once

#include "picture/bitmapfile.h"
#include "reception/reconnectwatch.h"
#include "serialline/bitrates.h"
#include "system/failure.h"

#include <QString>
#include <QStringList>

#include <chrono>

// Every exit status of lumidex-capture; the README and the manual page list them.
inline constexpr int ExitSuccess = 0; // the run ended as asked: --count, a stop signal, the recording's end
inline constexpr int ExitFailure = 1; // the run could not start or go on, or a picture was not saved
inline constexpr int ExitUsage = 2;   // the command line is wrong

struct CaptureOptions
{
    enum class Source { Port, Input, ListPorts };

    Source source = Source::Port;
    QString device; // --port: a device path, COM1..COM8, or AutoPort
    qint32 bitRate = DefaultBitRate;
    QString inputFile;      // --input: a recording, "-" for standard input
    QString folder;         // --dir: empty for the current folder
    bool pictures = false;  // --pictures: the user's pictures folder, made when missing
    qint64 count = 0;       // --count: pictures before the run ends; 0 runs until interrupted
    QString recordFile;     // --record: every byte read from the port goes here
    bool reconnect = false; // --reconnect: wait for a lost device to come back
    std::chrono::milliseconds reconnectInterval = ReconnectWatch::DefaultCheckInterval; // --reconnect-interval
    bool trace = false;                        // --trace: the receiver's account on standard output
    bool json = false;                         // --json: the run's events as JSON lines on standard output
    PictureFormat format = PictureFormat::Bmp; // --format: how pictures are saved
    bool help = false;
    bool version = false;
};

// --port auto: the one USB serial adapter present.
inline const QString AutoPort = QStringLiteral("auto");

struct ParsedCaptureOptions
{
    CaptureOptions options;
    // What is wrong with the command line; nothing when it is usable.
    Failure failure;
};

// The command line as text that keeps every byte: an argument that is not UTF-8 is taken byte by
// byte, its bytes from 0x80 up as U+DC80 to U+DCFF, which argumentBytes() turns back.
[[nodiscard]] QStringList decodeArguments(int argc, const char *const *argv);
[[nodiscard]] QByteArray argumentBytes(const QString &argument);

// `arguments` includes the program name first, as QCoreApplication::arguments() gives it.
[[nodiscard]] ParsedCaptureOptions parseCaptureOptions(const QStringList &arguments);
[[nodiscard]] QString captureUsage();
