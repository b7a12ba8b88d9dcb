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

// Each box or dialog the test answers; unset: the real one.
class ScriptedDialogs : public MainFormDialogs
{
public:
    // Message boxes, and the help box.
    std::function<void(const QString &text, const QString &detail)> message;
    std::function<void(const QString &text)> errorReport;
    std::function<QString()> saveDialog;

    void showMessage(QWidget *window, const QString &text, const QString &detail) override
    {
        message ? message(text, detail) : MainFormDialogs::showMessage(window, text, detail);
    }
    void showHelp(QWidget *window, const QString &text) override
    {
        message ? message(text, QString()) : MainFormDialogs::showHelp(window, text);
    }
    void showErrorReport(const QString &text) override
    {
        errorReport ? errorReport(text) : MainFormDialogs::showErrorReport(text);
    }
    QString runSaveDialog(QWidget *window) override
    {
        return saveDialog ? saveDialog() : MainFormDialogs::runSaveDialog(window);
    }
};

// The machine as the test sets it; unset: the real one.
class TestEnvironment : public MainFormEnvironment
{
public:
    // The display's palette size; direct colour unless the test says otherwise, whatever the
    // screen the tests run on.
    std::optional<int> palette = 0;
    bool noPaletteMemory = false;
    std::function<bool(FrameStore &)> allocate;
    // Whether the picture store the window asked for is there once it asked; unset before.
    mutable std::optional<bool> frameStoreAllocated;
    std::shared_ptr<const SerialDeviceLister> devices;
    ReceptionProgress::Clock progressClock;
    std::function<QDateTime()> pictureClock;
    std::chrono::milliseconds reconnectLooks = TestReconnectInterval;
    // The test's own event loops go on.
    std::function<void()> terminate = [] {};

    int paletteSize(const QWidget &window) const override
    {
        return palette ? *palette : MainFormEnvironment::paletteSize(window);
    }
    QList<QRgb> allocatePaletteDescription() const override
    {
        if (noPaletteMemory)
            throw std::bad_alloc();
        return MainFormEnvironment::allocatePaletteDescription();
    }
    bool allocateFrameStore(FrameStore &store) const override
    {
        const bool allocated = allocate ? allocate(store) : MainFormEnvironment::allocateFrameStore(store);
        frameStoreAllocated = store.isAllocated();
        return allocated;
    }
    std::shared_ptr<const SerialDeviceLister> serialDevices() const override
    {
        return devices ? devices : MainFormEnvironment::serialDevices();
    }
    ReceptionProgress::Clock clock() const override { return progressClock; }
    std::function<QDateTime()> namingClock() const override { return pictureClock; }
    std::chrono::milliseconds reconnectInterval() const override { return reconnectLooks; }
    void requestTerminate() const override { terminate ? terminate() : MainFormEnvironment::requestTerminate(); }
};

struct WindowSeams
{
    // The settings file; unset, with `settings` set: a file of the test's own holding them.
    std::optional<QByteArray> settingsPath;
    std::optional<SettingsValues> settings;
    ScriptedDialogs dialogs;
    TestEnvironment environment;
};

// The seams a TestWindow keeps, made before the window (which refers to them) is.
struct KeptWindowSeams
{
    explicit KeptWindowSeams(WindowSeams given)
        : seams(std::move(given))
    {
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
};

// The main window made with `seams`, which it keeps for as long as it lives. It counts the
// pictures completed as the user sees them: the caption turns to "-受信完了-" for each.
class TestWindow : private KeptWindowSeams, public TMainForm
{
public:
    explicit TestWindow(WindowSeams given)
        : KeptWindowSeams(std::move(given))
        , TMainForm(seams.settingsPath, &seams.dialogs, &seams.environment)
    {
        connect(this, &QWidget::windowTitleChanged, this, [this](const QString &title) {
            if (title == QStringLiteral("Lumidex2 ") + StatusTexts::shown(StatusTexts::CompleteSuffix))
                ++m_picturesCompleted;
        });
    }

    [[nodiscard]] qint64 picturesCompleted() const { return m_picturesCompleted; }
    // Whether the picture store was there once the window had asked for it.
    [[nodiscard]] bool frameStoreAllocated() const { return seams.environment.frameStoreAllocated.value_or(false); }
    // The window's reception, through its public verbs.
    [[nodiscard]] ReceptionSession &reception() { return *control<ReceptionSession>(*this, "reception"); }

private:
    qint64 m_picturesCompleted = 0;
};
