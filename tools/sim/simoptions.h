// SPDX-License-Identifier: MIT
// The command line of lumidex-sim: where the device's end of the line is, how fast it runs,
// which pictures it sends and which faults it plays.
#pragma once

#include "simdevice.h"

#include "serialline/bitrates.h"
#include "system/failure.h"

#include <QString>
#include <QStringList>

namespace LumidexSim {

inline constexpr int exitRuntime = 1;
inline constexpr int exitUsage = 2;

struct SimOptions
{
    enum class Mode { Pty, Port, Output };

    Mode mode = Mode::Pty;
    QString device;     // --port
    QString outputFile; // --output, "-" for standard output
    int baud = DefaultBitRate;
    int count = -1; // pictures to send; -1: endless
    bool pace = false;
    bool hold = false;
    QStringList imageFiles;
    Faults faults;
    bool help = false;
    bool version = false;
};

struct ParsedSimOptions
{
    SimOptions options;
    Failure failure;  // what is wrong with the command line; nothing when it is usable
    QString helpText; // for --help
};

// `arguments` includes the program name first.
[[nodiscard]] ParsedSimOptions parseSimOptions(const QStringList &arguments);

} // namespace LumidexSim
