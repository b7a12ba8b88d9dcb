// SPDX-License-Identifier: MIT
// The main window's state as its user sees it: which of Start and End can be pressed, whether
// the status says the device was lost, and the device each port name stands for; and the
// port list's "Assign device…" as the user chooses it.
#pragma once

#include "controls.h"

#include "ui/portcombobox.h"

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

// The device the port list says `portName` stands for: the first line of its tooltip.
[[nodiscard]] inline QString portDeviceShown(QWidget &window, const QString &portName)
{
    auto *ports = control<PortComboBox>(window, "ComSel");
    return ports->itemData(ports->findText(portName), Qt::ToolTipRole).toString().section(QLatin1Char('\n'), 0, 0);
}

// The user assigns `device` to `portName` ("Assign device…" in the port list's menu).
inline void assignPort(QWidget &window, const QString &portName, const QString &device)
{
    control<PortComboBox>(window, "ComSel")->assignDevice(portName, device);
}
