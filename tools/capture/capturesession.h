// SPDX-License-Identifier: MIT
// One run of lumidex-capture: checks the save folder, opens the source, steps the receiver
// until the run ends and reports the outcome as an exit status; or lists the serial devices.
#pragma once

#include "captureoptions.h"

// Needs a QCoreApplication. Returns ExitSuccess, ExitFailure or ExitUsage.
[[nodiscard]] int runCapture(const CaptureOptions &options);
