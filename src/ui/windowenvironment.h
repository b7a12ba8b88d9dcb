// SPDX-License-Identifier: MIT
// What the main window takes from outside itself, each behind a small interface that a test
// replaces: the modal boxes and dialogs through which it asks the user, and the machine (the
// screen's colours, memory, the serial devices present, the clock and the event loop).
#pragma once

#include "reception/receptionprogress.h"
#include "reception/reconnectwatch.h"
#include "reception/serialdevices.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QList>
#include <QRgb>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class FrameStore;
class QWidget;

// The program file's name, which titles the message boxes and starts the lines on standard
// error.
[[nodiscard]] QString programFileName();

class MainFormDialogs
{
    Q_DECLARE_TR_FUNCTIONS(TMainForm)

public:
    virtual ~MainFormDialogs() = default;
    // A modal box with one OK button, titled with the program's file name; returns once
    // acknowledged. `detail`, where there is one, is behind the box's details button.
    virtual void showMessage(QWidget *window, const QString &text, const QString &detail);
    // The short help box (F1), its text selectable.
    virtual void showHelp(QWidget *window, const QString &text);
    // The class library's report of an error the program did not expect: a stop icon, and
    // the application's current `title` as its caption.
    virtual void showErrorReport(const QString &title, const QString &text);
    // The save-file dialog: the chosen path, or empty when cancelled.
    [[nodiscard]] virtual QString runSaveDialog(QWidget *window);
};

class MainFormEnvironment
{
public:
    virtual ~MainFormEnvironment() = default;
    // The palette size of the screen `window` is on, from its colour depth.
    [[nodiscard]] virtual int paletteSize(const QWidget &window) const;
    // The palette's description (colourCubePalette()); throws std::bad_alloc when memory is short.
    [[nodiscard]] virtual QList<QRgb> allocatePaletteDescription() const;
    // FrameStore's block; whether it was given.
    [[nodiscard]] virtual bool allocateFrameStore(FrameStore &store) const;
    // The serial devices present, as makeSerialDeviceLister() finds them.
    [[nodiscard]] virtual std::shared_ptr<const SerialDeviceLister> serialDevices() const;
    // The progress display's clock; empty: the system's monotonic one.
    [[nodiscard]] virtual ReceptionProgress::Clock clock() const { return {}; }
    // How often a lost device is looked for.
    [[nodiscard]] virtual std::chrono::milliseconds reconnectInterval() const
    {
        return ReconnectWatch::DefaultCheckInterval;
    }
    // The clock automatic names are made from; empty: the local time.
    [[nodiscard]] virtual std::function<QDateTime()> namingClock() const { return {}; }
    // Asks the event loop to end; returns at once.
    virtual void requestTerminate() const;
};
