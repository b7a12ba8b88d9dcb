// SPDX-License-Identifier: MIT
// The main window: the viewer in which a picture builds up line by line, Start and End, the
// port and bit-rate lists, automatic or manual saving and the status panel. It owns the
// program's reception session, created once, and shows what its signals tell. Its keys and help are
// in mainunitkeys.cpp, its settings in mainunitsettings.cpp.
#pragma once

#include "desktopnotifier.h"
#include "pictureactions.h"
#include "progressdisplay.h"
#include "savereport.h"
#include "windowenvironment.h"

#include "picture/display.h"
#include "picture/linerenderer.h"
#include "picture/picturesaver.h"
#include "picture/savelocation.h"
#include "reception/receptionsession.h"
#include "reception/serialdevices.h"
#include "settings/settings.h"

#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class ClipboardWatch;
class StatusPanel;
class TSettingDlg;

namespace Ui {
class TMainForm;
}

class TMainForm : public QWidget, private DisplayHost
{
    Q_OBJECT

public:
    static constexpr int ClientWidth = 456;
    static constexpr int ClientHeight = 335;
    static constexpr int AutoSaveOuterHeight = 354;
    static constexpr int ManualSaveOuterHeight = 324;
    // Caption and frame of the window system the layout was made for; the client area keeps
    // the designed layout whatever the real frame is.
    static constexpr int DesignedFrameHeight = AutoSaveOuterHeight - ClientHeight;
    static constexpr int StallSeconds = int(ReceptionProgress::StallMs / 1000);

    // `settingsPath`: the settings file, in the file system's own bytes, read at start-up and
    // written at every orderly end; none: the window starts with the defaults and writes
    // nothing back. The dialogs and the environment start as the real ones (windowenvironment.h).
    explicit TMainForm(std::optional<QByteArray> settingsPath = std::nullopt, MainFormDialogs dialogs = {},
                       MainFormEnvironment environment = {});
    ~TMainForm() override;

    // Caption suffix and status panel text, as the reception session tells them.
    void SetStatus(const QString &suffix, const QString &text);
    // Puts the last completed picture on the clipboard (Ctrl+C); nothing before the first.
    void copyPictureToClipboard();
    // The short help box (F1): version, keys, where the manual and the README are, licence.
    void showHelp();

    void StartBtnClick();
    void endBtnClick();
    void GSaveBtnClick();
    void SetDlgBtnClick();
    void AutoSaveChkClick();

    // True when the end came from a signal: nobody may be there to answer a box, so the error
    // report goes to standard error instead.
    void setEndingBySignal(std::function<bool()> endingBySignal) { m_endingBySignal = std::move(endingBySignal); }

    // The display went away and the process is ending from inside the event loop: ends as a
    // stop signal does (reception first, then the saves under way get their time, what is
    // given up is named), with every report on standard error. Nothing of the window is used
    // afterwards.
    void endWithoutDisplay();

    // Writes to the settings file what this run changed (at the end also what the file lacks
    // or the designed rules rewrite); fails when a write is refused. Nothing without a settings
    // file.
    Failure saveSettings(SettingsKeeper::Scope scope);
    // How soon a changed value reaches the file: a compositor that goes away ends the process
    // on the spot, with no exit handler run.
    static constexpr int SettingsWriteDelayMs = 300;

    // A message about the device in the status panel's free right part (the device used, a
    // better one, how to choose), shown while no picture's progress is; empty: none.
    void showDeviceMessage(const QString &text);
    // Runs every second while a picture is under way: rate, line signals and stall report.
    void progressTick() { m_progress->tick(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    // An end requested while saves are under way waits for them; a second request ends at once.
    void closeEvent(QCloseEvent *event) override;

private:
    void pictureStarting();
    // Copies the picture to the clipboard, saves it when automatic saving is ticked and
    // enables Save; then tells the session it is done with the picture.
    void pictureCompleted(const FrameStore &frame);
    void clearNoPictureNote();
    void FormCreate();
    void FormDestroy();
    void LoadSettings();
    // Fills the controls from settings (ticking the check box runs AutoSaveChkClick when the
    // tick changes), and reads them back.
    void applySettings(const SettingsValues &values);
    [[nodiscard]] SettingsValues settingsFromControls() const;
    // The devices assigned to port names in this run, written back with the settings.
    [[nodiscard]] const QMap<QString, QString> &portAssignments() const;
    void PrepareDisplay();
    void allocateFrameStore();
    void connectControls();
    // The window's keys, all in one place, and the tooltips that name them.
    void setUpKeys();
    // Names and descriptions for screen readers where the visible text does not say it.
    void describeForScreenReaders();
    [[nodiscard]] QString pictureDescription() const;
    [[nodiscard]] QString helpText() const;
    void watchSettings();
    void writeChangedSettings();

    // Start, End and the two lists as reception on (a port open or awaited) or off leaves them.
    void setReceptionControls(bool receiving);
    void onDeviceReturned(qint16 portId);
    void setOuterHeight(int outer);
    // The designed place, or the nearest where the whole window is on the screen.
    void placeOnScreen();
    void showMessage(const QString &text, const QString &detail = {});
    void showErrorReport(const QString &text);
    void onPortLost();

    void showFatalMessage(const QString &text) override;
    void requestTerminate() override;
    [[nodiscard]] QList<QRgb> allocatePaletteDescription() override;

    void copyViewerToClipboard();
    // An end waits for the saves under way and follows the last one.
    void saveEnded();
    // Says so when automatic names in the save folder would pass the path limit.
    [[nodiscard]] bool saveDirFits();

    std::unique_ptr<Ui::TMainForm> m_ui;
    // The boxes and the machine the window asks: the real ones unless the maker gave others.
    const MainFormDialogs m_dialogs;
    const MainFormEnvironment m_environment;
    std::optional<QByteArray> m_settingsPath;
    std::function<bool()> m_endingBySignal;
    bool m_displayGone = false;
    bool m_destroyed = false;
    // The picture as received, drawn line by line, shown and saved.
    LineRenderer m_renderer;
    ReceptionSession m_reception;
    StatusPanel *m_panel = nullptr;
    ProgressDisplay *m_progress = nullptr;
    QPointer<TSettingDlg> m_settingDlg;
    DisplayResult m_display;
    std::optional<SettingsKeeper> m_settingsFile;
    QTimer m_settingsWrite;
    ClipboardWatch *m_clipboardWatch = nullptr;
    bool m_reportingSettingsError = false;
    std::shared_ptr<const SerialDeviceLister> m_serialDevices;
    PictureActions m_pictureActions;
    DesktopNotifier m_notifier;
    QString m_deviceMessage;
    // The note shown for bytes that bring no picture; empty while none is shown.
    QString m_noPictureNote;
    // The port name of the last Start, under which a lost device is waited for.
    QString m_startedPortName;

    // The working folder when the window started, where the save-folder dialog starts.
    QString m_startFolder;
    // The folder SaveDirName shows, automatic saves go to.
    SaveLocation m_saveDir;
    std::optional<SaveReport> m_saveReport;

    // Automatic saves, by the save pool: the window never waits for a slow disk.
    PictureSaver m_saver{PictureSaver::Writing::NeverWaits};
    // SetStatus calls so far; a save's result that comes after a later status keeps that one.
    quint64 m_statusChanges = 0;
    bool m_ending = false;

    qint16 PortId = -1;
    bool PortOpen = false;
    bool Receiving = false;
};
