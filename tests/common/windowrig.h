// SPDX-License-Identifier: MIT
// The main window on a pseudo-terminal, as a test drives it: the port list's COM1 is the
// terminal's slave, message boxes are recorded and the save-file dialog answers at once.
#pragma once

#include "bounds.h"
#include "pseudoterminal.h"
#include "windowseams.h"
#include "windowstate.h"

#include "ui/mainunit.h"

#include <QLatin1Char>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

struct WindowRig
{
    QTemporaryDir folder;
    QStringList messages;   // text and detail of each message box
    QString manualSavePath; // what the save-file dialog answers
    PseudoTerminal device;
    ReceptionProgress::Clock clock; // unset: the system's
    // What automatic names are made from; unset: the local time.
    std::function<QDateTime()> pictureClock;
    // The serial devices present; unset: as the programs find them.
    std::shared_ptr<const SerialDeviceLister> serialDevices;
    qint64 handClockMs = 0; // what the clock reads after useHandClock()
    std::unique_ptr<TestWindow> window;

    // The progress display's clock stands still until the test moves handClockMs.
    void useHandClock()
    {
        clock = [this] { return handClockMs; };
    }
};

// The port list's COM1 stands for `device`.
inline void plugInto(TMainForm &window, const PseudoTerminal &device)
{
    assignPort(window, QStringLiteral("COM1"), device.slavePath());
}

// What the rig's window is made with: message boxes recorded, the save-file dialog answered.
inline WindowSeams rigOptions(WindowRig &rig)
{
    WindowSeams options;
    answerMessages(options.dialogs,
                   [&rig](const QString &text, const QString &detail) { rig.messages << text + detail; });
    options.dialogs.runSaveDialog = [&rig](QWidget *) { return rig.manualSavePath; };
    options.environment.clock = [clock = rig.clock] { return clock; };
    options.environment.namingClock = [clock = rig.pictureClock] { return clock; };
    if (rig.serialDevices)
        options.environment.serialDevices = [devices = rig.serialDevices] { return devices; };
    return options;
}

// Shows the rig's window made with `options`.
inline void openWindow(WindowRig &rig, const WindowSeams &options)
{
    QVERIFY(rig.folder.isValid());
    QVERIFY(rig.device.isOpen());
    rig.window = std::make_unique<TestWindow>(options);
    plugInto(*rig.window, rig.device);
    rig.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.window.get(), ConditionBoundMs));
}

// Shows the rig's window, saving automatically into `saveFolder` (empty: the default folder).
inline void openWindow(WindowRig &rig, const QString &saveFolder)
{
    WindowSeams options = rigOptions(rig);
    SettingsValues settings;
    if (!saveFolder.isEmpty())
        settings.SaveDir = saveFolder + QLatin1Char('/');
    settings.AutoSave = true;
    options.settings = settings;
    openWindow(rig, options);
}
