// SPDX-License-Identifier: MIT
// Where the window system is chosen and what it prints is kept in bounds.
#pragma once

// Under a Wayland session with X11 beside it (XWayland: DISPLAY set), the window uses X11
// unless QT_QPA_PLATFORM says otherwise: a Wayland compositor takes a new clipboard selection
// only from the client with the latest input, so the automatic copy of each picture would
// fail whenever the user works in another program. Wayland stays the fallback. Call before
// the application object is made.
void preferX11WhereBothAreThere();

// Prints each distinct warning of Qt's platform plugins once ("no seat", clipboard refusals):
// they would otherwise come again at every picture.
void printPlatformWarningsOnce();
