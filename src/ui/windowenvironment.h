// SPDX-License-Identifier: MIT
// What the main window takes from outside itself, as plain structs of functions that start
// with the real ones and of which a test replaces any: the modal boxes and dialogs through
// which it asks the user, and the machine (the screen's colours, memory, the serial devices
// present, the clocks and the event loop).
#pragma once

#include "picture/display.h"
#include "picture/framestore.h"
#include "reception/receptionprogress.h"
#include "reception/reconnectwatch.h"
#include "reception/serialdevices.h"

#include <QDateTime>
#include <QList>
#include <QRgb>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class QWidget;

// The program file's name, which titles the message boxes and starts the lines on standard
// error.
[[nodiscard]] QString programFileName();

// The real boxes and dialogs, which MainFormDialogs starts with.
namespace WindowDialogs {
// A modal box with one OK button, titled with the program's file name; returns once
// acknowledged. `detail`, where there is one, is behind the box's details button.
void showMessage(QWidget *window, const QString &text, const QString &detail);
// The short help box (F1), its text selectable.
void showHelp(QWidget *window, const QString &text);
// The class library's report of an error the program did not expect: a stop icon, and the
// application's current `title` as its caption.
void showErrorReport(const QString &title, const QString &text);
// The save-file dialog: the chosen path, or empty when cancelled.
[[nodiscard]] QString runSaveDialog(QWidget *window);
} // namespace WindowDialogs

// The machine as the window finds it, which MainFormEnvironment starts with.
namespace WindowMachine {
// The palette size of the screen `window` is on, from its colour depth.
[[nodiscard]] int paletteSize(const QWidget &window);
// Asks the event loop to end; returns at once.
void requestTerminate();
} // namespace WindowMachine

// The modal boxes and dialogs through which the window asks the user; a test replaces any.
struct MainFormDialogs
{
    std::function<void(QWidget *window, const QString &text, const QString &detail)> showMessage =
        WindowDialogs::showMessage;
    std::function<void(QWidget *window, const QString &text)> showHelp = WindowDialogs::showHelp;
    std::function<void(const QString &title, const QString &text)> showErrorReport = WindowDialogs::showErrorReport;
    std::function<QString(QWidget *window)> runSaveDialog = WindowDialogs::runSaveDialog;
};

// The machine around the window; a test replaces any part. Each is asked when the window
// needs it; the clocks and the reconnect interval once, when the window is made.
struct MainFormEnvironment
{
    std::function<int(const QWidget &window)> paletteSize = WindowMachine::paletteSize;
    // The palette's description (colourCubePalette()); throws std::bad_alloc when memory is short.
    std::function<QList<QRgb>()> allocatePaletteDescription = colourCubePalette;
    // FrameStore's block; whether it was given.
    std::function<bool(FrameStore &store)> allocateFrameStore = [](FrameStore &store) { return store.allocate(); };
    // The serial devices present, as makeSerialDeviceLister() finds them.
    std::function<std::shared_ptr<const SerialDeviceLister>()> serialDevices = [] {
        return std::shared_ptr<const SerialDeviceLister>(makeSerialDeviceLister());
    };
    // The progress display's clock; empty: the system's monotonic one.
    std::function<ReceptionProgress::Clock()> clock = [] { return ReceptionProgress::Clock(); };
    // How often a lost device is looked for.
    std::function<std::chrono::milliseconds()> reconnectInterval = [] { return ReconnectWatch::DefaultCheckInterval; };
    // The clock automatic names are made from; empty: the local time.
    std::function<std::function<QDateTime()>()> namingClock = [] { return std::function<QDateTime()>(); };
    // Asks the event loop to end; returns at once.
    std::function<void()> requestTerminate = WindowMachine::requestTerminate;
};
