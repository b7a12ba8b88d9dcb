// SPDX-License-Identifier: MIT
// The main window's reception state as its user sees it: which of Start and End can be
// pressed, and whether the status says the device was lost.
#pragma once

#include "controls.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

// Reception is on (a port open, or a lost device awaited): End can be pressed, Start cannot.
[[nodiscard]] inline bool receptionOn(QWidget &window)
{
    return control<QPushButton>(window, "endBtn")->isEnabled()
        && !control<QPushButton>(window, "StartBtn")->isEnabled();
}

// The status says the device went away ("ポート切断: " and the device, in the window's language).
[[nodiscard]] inline bool deviceLostShown(QWidget &window)
{
    return control<QLabel>(window, "statusPanel")
        ->text()
        .startsWith(QCoreApplication::translate("TMainForm", "ポート切断: "));
}

// The port is open and read: reception on, and not waiting for a lost device.
[[nodiscard]] inline bool portOpen(QWidget &window)
{
    return receptionOn(window) && !deviceLostShown(window);
}
