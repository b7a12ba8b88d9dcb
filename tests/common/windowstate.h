// SPDX-License-Identifier: MIT
// The main window's state as its user sees it: which of Start and End can be pressed, whether
// the status says the device was lost, the lines of the picture under way as a screen reader
// hears them, and the device each port name stands for; and the port list's "Assign device"
// as the user chooses it.
#pragma once

#include "controls.h"

#include "ui/portcombobox.h"
#include "ui/viewerwidget.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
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

// The user assigns `device` to `portName` ("Assign device" in the port list's menu).
inline void assignPort(QWidget &window, const QString &portName, const QString &device)
{
    control<PortComboBox>(window, "ComSel")->assignDevice(portName, device);
}

// The lines received of the picture under way, as the picture's description for screen
// readers says (in the window's language); 0 before the first picture.
[[nodiscard]] inline qint64 linesReceived(QWidget &window)
{
    const QString described = control<ViewerWidget>(window, "mviewer")->description();
    // The translated text with its numbers as groups, in the order the translation puts them.
    const QString form = QCoreApplication::translate("TMainForm", "%1 x %2 pixels, %3 of %4 lines received");
    static const QRegularExpression marker(QStringLiteral("%([1-4])"));
    QString pattern = QStringLiteral("^");
    QList<int> order;
    qsizetype from = 0;
    for (QRegularExpressionMatchIterator it = marker.globalMatch(form); it.hasNext();) {
        const QRegularExpressionMatch number = it.next();
        pattern += QRegularExpression::escape(form.mid(from, number.capturedStart() - from)) + QStringLiteral("(\\d+)");
        order << number.captured(1).toInt();
        from = number.capturedEnd();
    }
    pattern += QRegularExpression::escape(form.mid(from)) + QLatin1Char('$');
    const QRegularExpressionMatch match = QRegularExpression(pattern).match(described);
    const int group = int(order.indexOf(3)) + 1;
    return match.hasMatch() && group > 0 ? match.captured(group).toLongLong() : 0;
}

// The picture the viewer shows.
[[nodiscard]] inline const QImage &viewerPicture(QWidget &window)
{
    return *control<ViewerWidget>(window, "mviewer")->image();
}
