// SPDX-License-Identifier: MIT
// The window's command line: --help and --version, answered without a display, and nothing
// else of its own beside the options Qt takes for its window system and widgets.
#pragma once

#include <optional>

class QApplication;

// Answers --help and --version, and refuses a command line the window cannot use, before
// anything connects to a display; the exit status then. Unset when the window is to start.
[[nodiscard]] std::optional<int> answerWithoutDisplay(int argc, char *argv[]);

// What is left once Qt has taken its own options (-platform, -display ...): anything ends the
// process with the help and status 2.
void takeWindowCommandLine(QApplication &app);
