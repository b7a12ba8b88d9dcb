// SPDX-License-Identifier: MIT
// The main window as tests make it: its boxes and dialogs answered by the test, the machine
// (screen colours, memory, devices, clock, the event loop) replaced where the test says, and
// its settings file in a folder of the test's own.
#pragma once

#include "bounds.h"
#include "controls.h"

#include "picture/framestore.h"
#include "reception/statustexts.h"
#include "settings/settings.h"
#include "ui/mainunit.h"
#include "ui/windowenvironment.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <memory>
#include <new>
#include <optional>

// The machine as the tests start the window on it: direct colour whatever the screen the tests
// run on, lost devices looked for at the tests' pace, and the test's own event loops going on.
inline MainFormEnvironment testEnvironment()
{
    MainFormEnvironment environment;
    environment.paletteSize = [](const QWidget &) { return 0; };
    environment.reconnectInterval = [] { return TestReconnectInterval; };
    environment.requestTerminate = [] {};
    return environment;
}

// The message boxes and the help box alike answered by `answer`, with the text and detail.
inline void answerMessages(MainFormDialogs &dialogs, std::function<void(const QString &, const QString &)> answer)
{
    dialogs.showMessage = [answer](QWidget *, const QString &text, const QString &detail) { answer(text, detail); };
    dialogs.showHelp = [answer](QWidget *, const QString &text) { answer(text, QString()); };
}

struct WindowSeams
{
    // The settings file; unset, with `settings` set: a file of the test's own holding them.
    std::optional<QByteArray> settingsPath;
    std::optional<SettingsValues> settings;
    MainFormDialogs dialogs;
    MainFormEnvironment environment = testEnvironment();
};

// The seams a TestWindow keeps, and its settings file, made before the window reads it.
struct KeptWindowSeams
{
    explicit KeptWindowSeams(WindowSeams given)
        : seams(std::move(given))
    {
        // Whether the picture store the window asked for is there once it asked.
        seams.environment.allocateFrameStore = [this,
                                                allocate = seams.environment.allocateFrameStore](FrameStore &store) {
            const bool allocated = allocate(store);
            frameStoreAllocated = store.isAllocated();
            return allocated;
        };
        if (seams.settingsPath || !seams.settings)
            return;
        settingsFolder = std::make_unique<QTemporaryDir>();
        const QString path = settingsFolder->filePath(QStringLiteral("LUMIDEX.INI"));
        if (SettingsFile(path).SaveSettings(*seams.settings))
            qFatal("cannot write the test's settings file %s", qPrintable(path));
        seams.settingsPath = QFile::encodeName(path);
    }
    WindowSeams seams;
    std::unique_ptr<QTemporaryDir> settingsFolder;
    bool frameStoreAllocated = false;
};

// The main window made with `seams`, which it keeps for as long as it lives. It counts the
// pictures completed as the user sees them: the caption turns to "-受信完了-" for each.
class TestWindow : private KeptWindowSeams, public TMainForm
{
public:
    explicit TestWindow(WindowSeams given)
        : KeptWindowSeams(std::move(given))
        , TMainForm(seams.settingsPath, seams.dialogs, seams.environment)
    {
        connect(this, &QWidget::windowTitleChanged, this, [this](const QString &title) {
            if (title == QStringLiteral("Lumidex2 ") + StatusTexts::shown(StatusTexts::CompleteSuffix))
                ++m_picturesCompleted;
        });
    }

    [[nodiscard]] qint64 picturesCompleted() const { return m_picturesCompleted; }
    // Whether the picture store was there once the window had asked for it.
    [[nodiscard]] bool frameStoreAllocated() const { return KeptWindowSeams::frameStoreAllocated; }
    // The window's reception, through its public verbs.
    [[nodiscard]] ReceptionSession &reception() { return *control<ReceptionSession>(*this, "reception"); }

private:
    qint64 m_picturesCompleted = 0;
};
