// SPDX-License-Identifier: MIT
// Serving the pictures: to a recording file at once, or on a live line greeting by greeting,
// each picture sent once the program has answered (or at once, with the --no-wait fault).
#pragma once

#include "simoptions.h"

namespace LumidexSim {

// Runs until the pictures are sent or a stop is requested; the exit status.
[[nodiscard]] int serve(const SimOptions &options);

} // namespace LumidexSim
