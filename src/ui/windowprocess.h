// SPDX-License-Identifier: MIT
// The window program's process around its window: what is set up before and after the
// application object is made, and the run of the window to its end, whatever ends it (the
// window closing, a stop signal, the display going away).
#pragma once

#include <QByteArray>

// Before the application object exists, while the process has one thread: the window system
// is chosen, its warnings are kept to one of each, and a session bus that never answers is
// left (sessionbus.h). Whether the bus was left, for warnSilentSessionBus() once texts are
// translated.
[[nodiscard]] bool prepareWindowProcess();

// Says on standard error that the window goes on without a session bus.
void warnSilentSessionBus();

// Once the application object exists and Qt has taken its own options: the drawing threads
// and caches that would otherwise wake the window or take descriptors, and the names the
// desktop knows the window by.
void settleWindowApplication();

// Shows the window with the settings of `settingsFile` and runs it to its end; the exit
// status. Should taking down the application object then hang, the process ends with that
// status within StopSignals::TakeUpSeconds.
[[nodiscard]] int runMainWindow(const QByteArray &settingsFile);
