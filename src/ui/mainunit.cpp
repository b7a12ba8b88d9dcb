// SPDX-License-Identifier: MIT
#include "mainunit.h"

#include "accessibility.h"
#include "clipboardwatch.h"
#include "setting.h"
#include "statuspanel.h"
#include "ui_mainunit.h"
#include "uifonts.h"

#include "picture/bitmapfile.h"
#include "picture/savepaths.h"
#include "reception/statustexts.h"
#include "settings/inifile.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cstdio>
#include <utility>

using namespace StatusTexts;

namespace {
const QString CaptionPrefix = QStringLiteral("Lumidex2 ");
const char *const PortLostText = QT_TRANSLATE_NOOP("TMainForm", "ポート切断: ");
const char *const PortOpenFailed = QT_TRANSLATE_NOOP("TMainForm", "port open failed");
const char *const ExtensionMessage = QT_TRANSLATE_NOOP("TMainForm", "拡張子は .BMP にしてください。");
const char *const MemAllocFailed = QT_TRANSLATE_NOOP("TMainForm", "memalloc failed");
const char *const NotCopiedText = QT_TRANSLATE_NOOP("TMainForm", "picture not copied; Ctrl+C copies it");
constexpr int ShortStringLength = 255;
// How long a forced end waits for saves that are nearly done.
constexpr int AbandonWaitMs = 2000;

} // namespace

TMainForm::TMainForm(std::optional<QByteArray> settingsPath, MainFormDialogs dialogs, MainFormEnvironment environment)
    : m_ui(std::make_unique<Ui::TMainForm>())
    , m_dialogs(std::move(dialogs))
    , m_environment(std::move(environment))
    , m_settingsPath(std::move(settingsPath))
    , m_reception(m_renderer, m_environment.clock(), this)
    , m_serialDevices(m_environment.serialDevices())
    , m_startFolder(QDir::currentPath())
{
    m_clipboardWatch = new ClipboardWatch(this);
    if (std::function<QDateTime()> clock = m_environment.namingClock())
        m_saver.namer().setClock(std::move(clock));
    // Every picture here comes from a device, which cannot send it again.
    m_saver.setSynced(true);
    m_reception.setObjectName(QStringLiteral("reception"));
    m_reception.setDeviceLister(m_serialDevices);
    m_reception.setReconnectInterval(m_environment.reconnectInterval());
    installAccessibleInterfaces();
    registerFontFallbacks();
    m_ui->setupUi(this);
    setPixelFont(this, WindowFamily, 13);
    for (QWidget *control : {static_cast<QWidget *>(m_ui->statusPanel), static_cast<QWidget *>(m_ui->progressLabel),
                             static_cast<QWidget *>(m_ui->ComSel), static_cast<QWidget *>(m_ui->SaveDirName),
                             static_cast<QWidget *>(m_ui->BpsSel), static_cast<QWidget *>(m_ui->SetDlgBtn),
                             static_cast<QWidget *>(m_ui->AutoSaveChk)})
        setPixelFont(control, JapaneseFixedFamily, 12);
    // The black rectangle behind the viewer.
    QPalette black = m_ui->Shape1->palette();
    black.setColor(QPalette::Window, Qt::black);
    m_ui->Shape1->setPalette(black);
    m_ui->Shape1->setAutoFillBackground(true);
    // Painting its own background, the progress text repaints without the status panel.
    m_ui->progressLabel->setAutoFillBackground(true);
    m_panel = m_ui->statusPanel;
    m_panel->setProgressLabel(m_ui->progressLabel);
    m_progress = new ProgressDisplay(m_reception, *m_panel, *m_ui->progressLabel, this);
    m_saveReport.emplace(*m_panel, m_notifier, m_pictureActions, m_saveDir);
    if (const ReceptionProgress::Clock clock = m_environment.clock())
        m_panel->setClock(clock);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(ClientWidth, ClientHeight);
    placeOnScreen();
    setWindowIconText(QGuiApplication::applicationDisplayName());

    m_ui->mviewer->setImage(&m_renderer.viewer());
    // The lowered frame lies over the picture; the picture's menu and drag are under it.
    m_ui->Bevel1->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_pictureActions.attachTo(m_ui->mviewer);
    // Start, first in the Tab order, has the focus when the window opens; the view, made
    // before it, would otherwise take it.
    m_ui->StartBtn->setFocus();
    m_notifier.setWindow(this);

    connectControls();
    setUpKeys();
    describeForScreenReaders();
    m_ui->ComSel->namePortDevices();
    FormCreate();
    watchSettings();
}

TMainForm::~TMainForm()
{
    FormDestroy();
}

void TMainForm::connectControls()
{
    // The check box's handler is attached after the form is loaded, so loading runs nothing.
    connect(m_ui->AutoSaveChk, &QCheckBox::toggled, this, &TMainForm::AutoSaveChkClick);
    connect(m_ui->StartBtn, &QPushButton::clicked, this, &TMainForm::StartBtnClick);
    connect(m_ui->endBtn, &QPushButton::clicked, this, &TMainForm::endBtnClick);
    connect(m_ui->GSaveBtn, &QPushButton::clicked, this, &TMainForm::GSaveBtnClick);
    connect(m_ui->SetDlgBtn, &QPushButton::clicked, this, &TMainForm::SetDlgBtnClick);

    connect(&m_reception, &ReceptionSession::statusChanged, this, &TMainForm::SetStatus);
    connect(&m_reception, &ReceptionSession::pictureStarting, this, &TMainForm::pictureStarting);
    connect(&m_reception, &ReceptionSession::lineDrawn, m_ui->mviewer, &ViewerWidget::updateRow);
    connect(&m_reception, &ReceptionSession::pictureCompleted, this, &TMainForm::pictureCompleted);
    connect(&m_reception, &ReceptionSession::lost, this, &TMainForm::onPortLost);
    connect(&m_reception, &ReceptionSession::back, this, &TMainForm::onDeviceReturned);
    connect(&m_reception, &ReceptionSession::stillWaiting, this,
            [this](const QString &reason) { m_ui->statusPanel->setToolTip(reason); });
    // Bytes that bring no picture: said beside the designed text until a picture starts or End.
    connect(&m_reception, &ReceptionSession::noPicture, this, [this](const NoPictureFinding &finding) {
        m_noPictureNote = finding.text();
        m_panel->showNote(m_noPictureNote);
        m_panel->announce(m_noPictureNote);
    });

    m_ui->SaveDirName->installEventFilter(this);
    connect(m_ui->SaveDirName, &QLineEdit::textChanged, this, [this](const QString &text) { m_saveDir.setText(text); });

    PortComboBox *ports = m_ui->ComSel;
    ports->setDevices(&m_reception.portMap(), m_serialDevices);
    connect(ports, &PortComboBox::deviceRefused, this, [this](const QString &text) { showMessage(text); });
}

void TMainForm::FormCreate()
{
    LoadSettings();
    PrepareDisplay();
    Receiving = false;
    PortId = -1;
    PortOpen = false;
    allocateFrameStore();
}

void TMainForm::FormDestroy()
{
    if (std::exchange(m_destroyed, true))
        return;
    // Reception ends before the saves are waited for: no picture completes during the end.
    if (PortOpen || m_reception.waitingForReturn()) {
        Receiving = false;
        m_reception.stop();
        PortOpen = false;
    }
    // Waits a little for saves under way, then names those not saved and leaves their threads
    // to the end of the process.
    m_saveReport->abandoned(m_saver.abandon(AbandonWaitMs));
    m_progress->stop();
    m_settingsWrite.stop();
    m_renderer.FrameStore.free();
    // A refused write is reported, and the shut-down goes on.
    if (const Failure failure = saveSettings(SettingsKeeper::Scope::End))
        showErrorReport(failure.text());
}

void TMainForm::PrepareDisplay()
{
    m_display = ::PrepareDisplay(m_renderer, m_environment.paletteSize(*this), *this);
    m_ui->mviewer->update();
}

void TMainForm::allocateFrameStore()
{
    if (!m_environment.allocateFrameStore(m_renderer.FrameStore)) {
        showMessage(tr(MemAllocFailed));
        requestTerminate();
    }
}

void TMainForm::SetStatus(const QString &suffix, const QString &text)
{
    ++m_statusChanges;
    const QString title = (CaptionPrefix + StatusTexts::shown(suffix)).left(ShortStringLength);
    // The application title is this window's icon text: made the application's display name,
    // Qt would append it to the title of every other window.
    setWindowIconText(title);
    setWindowTitle(title);
    m_panel->setStatusText(StatusTexts::shown(text));
    // A picture starting is said with its header's summary; the other status texts are said
    // with what follows them (the saved name, the lost device), or are the answer to a key.
    if (suffix == ReceivingSuffix)
        m_panel->announce(m_panel->text());
}

void TMainForm::clearNoPictureNote()
{
    // The device's own note comes back.
    if (std::exchange(m_noPictureNote, QString()).isEmpty())
        return;
    m_panel->showNote(m_deviceMessage);
}

void TMainForm::pictureStarting()
{
    clearNoPictureNote();
    m_ui->GSaveBtn->setEnabled(false);
    // The picture whose save failed is overwritten from here on.
    m_panel->setSaveFailureHint(QString());
}

void TMainForm::pictureCompleted(const FrameStore &frame)
{
    copyViewerToClipboard();
    const bool saving = m_ui->AutoSaveChk->isChecked();
    if (saving) {
        const quint64 statusAtCompletion = m_statusChanges;
        // The viewer holds the completed picture now (an image shared until it is drawn over).
        const QImage picture = m_renderer.viewer();
        m_saver.save(frame, m_saveDir.textForSave(), [this, statusAtCompletion, picture](const SaveResult &result) {
            if (result.saved())
                m_saveReport->saved(result.path, picture);
            else
                m_saveReport->notSaved(result, m_renderer.viewer(), m_ui->GSaveBtn->isEnabled());
            // The last status of a picture whose save ended after the next picture's header:
            // the header's status stays, and the save's outcome shows beside it.
            if (m_statusChanges == statusAtCompletion)
                m_reception.pictureHandled(result.failure());
            saveEnded();
        });
    } else {
        m_panel->announce(StatusTexts::shown(CompleteText));
    }
    m_ui->GSaveBtn->setEnabled(true);
    // A save says when it has ended; without one the picture is done with here.
    if (!saving)
        m_reception.pictureHandled(Failure());
}

void TMainForm::saveEnded()
{
    if (!m_ending)
        return;
    if (m_saver.underWay() == 0) {
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        return;
    }
    m_panel->setEndingMessage(tr("ending: %n picture(s) still being written", nullptr, int(m_saver.underWay())));
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    // Reception ends first, as End ends it: a picture arriving now is not completed on the way
    // out, to be given up half written; one already complete is saved and waited for.
    if (PortOpen || m_reception.waitingForReturn())
        endBtnClick();
    if (m_saver.underWay() == 0 || m_ending) {
        event->accept();
        return;
    }
    event->ignore();
    m_ending = true;
    m_panel->setEndingMessage(tr("ending: %n picture(s) still being written", nullptr, int(m_saver.underWay())));
}

void TMainForm::copyViewerToClipboard()
{
    // Tried all the same: where the compositor takes it after all, nothing is lost.
    const bool ignored = m_clipboardWatch->copyIgnored();
    QGuiApplication::clipboard()->setImage(m_renderer.viewer());
    m_pictureActions.pictureCompleted(m_renderer.viewer());
    if (ignored) {
        if (m_deviceMessage != tr(NotCopiedText))
            m_panel->announce(tr(NotCopiedText));
        showDeviceMessage(tr(NotCopiedText));
    } else if (m_deviceMessage == tr(NotCopiedText)) {
        showDeviceMessage(QString());
    }
}

void TMainForm::copyPictureToClipboard()
{
    // Asked by a key press: the input that lets the copy take.
    m_pictureActions.copyPicture();
    if (!m_clipboardWatch->copyIgnored() && m_deviceMessage == tr(NotCopiedText))
        showDeviceMessage(QString());
}

void TMainForm::StartBtnClick()
{
    const QString portName = m_ui->ComSel->currentText();
    const QString bitRateText = m_ui->BpsSel->currentText();
    bool isNumber = false;
    const qint32 bitRate = bitRateText.toInt(&isNumber);
    if (!isNumber) {
        // The class library's report of a conversion error: a stop icon, the current title.
        showErrorReport(tr("'%1' is not a valid integer value").arg(bitRateText));
        return;
    }
    if (m_ui->AutoSaveChk->isChecked() && !saveDirFits())
        return;
    PortComboBox *ports = m_ui->ComSel;
    ports->takeSoleAdapter();
    if (const Failure failure = m_reception.start(portName, bitRate)) {
        // The designed text first; why, and what to do, where everyone reads them.
        QStringList text{tr(PortOpenFailed), failure.text()};
        const QString howTo = ports->howToChoose(portName);
        if (!howTo.isEmpty())
            text << howTo;
        showMessage(text.join(QStringLiteral("\n\n")), ports->devicesPresentList(portName));
        return;
    }
    m_startedPortName = portName;
    PortId = m_reception.portId();
    PortOpen = true;
    Receiving = true;
    setReceptionControls(true);
    m_ui->GSaveBtn->setEnabled(false);
    SetStatus(WaitingSuffix, WaitingText);
    showDeviceMessage(ports->startNote(portName));
}

bool TMainForm::saveDirFits()
{
    if (m_saveDir.fits())
        return true;
    const QByteArray folder = m_saveDir.bytes();
    // Pictures that cannot be saved are not received without a word.
    const QString shown = QFile::decodeName(folder);
    constexpr int Shown = 40;
    const QString shortened =
        shown.size() > 2 * Shown ? shown.left(Shown) + QStringLiteral("…") + shown.right(Shown) : shown;
    showMessage(tr("Pictures cannot be saved in the folder %1: its path is %2 bytes long, and with a file name "
                   "it passes the system's limit of %3 bytes. Choose a shorter save folder.")
                    .arg(shortened)
                    .arg(folder.size())
                    .arg(PathLimitBytes),
                shown);
    return false;
}

void TMainForm::endBtnClick()
{
    clearNoPictureNote();
    showDeviceMessage(QString());
    m_ui->statusPanel->setToolTip(QString());
    Receiving = false;
    m_reception.stop();
    PortOpen = false;
    setReceptionControls(false);
    m_progress->update();
    SetStatus(QString(), StoppedText);
}

void TMainForm::setReceptionControls(bool receiving)
{
    // The focus goes to the button that undoes this before the other one is disabled, so it
    // never falls through to the check box: Space, Space is Start, End.
    QPushButton *next = receiving ? m_ui->endBtn : m_ui->StartBtn;
    next->setEnabled(true);
    next->setFocus(Qt::OtherFocusReason);
    (receiving ? m_ui->StartBtn : m_ui->endBtn)->setEnabled(false);
    m_ui->ComSel->setEnabled(!receiving);
    m_ui->BpsSel->setEnabled(!receiving);
}

void TMainForm::GSaveBtnClick()
{
    // The save-file dialog runs a loop of its own; bytes wait in the port's queue meanwhile.
    m_reception.pause(true);
    const QString chosen = m_dialogs.runSaveDialog(this);
    m_reception.pause(false);
    if (chosen.isEmpty())
        return;
    const std::optional<QString> path = bitmapSavePath(chosen);
    if (!path) {
        showMessage(tr(ExtensionMessage));
        return;
    }
    const SaveResult saved = SaveBitmap(*path, m_renderer.FrameStore);
    if (!saved.saved()) {
        m_panel->setStatusText(StatusTexts::shown(saved.failure().text()));
        m_saveReport->failed(saved, m_ui->GSaveBtn->isEnabled());
        return;
    }
    m_saveReport->saved(*path, m_renderer.viewer());
}

void TMainForm::SetDlgBtnClick()
{
    // Built on first use, not at start-up, where listing a folder with its icons would cost a
    // good part of the time to the first frame. Kept from then on, so every opening starts
    // where the last one ended.
    if (!m_settingDlg)
        m_settingDlg = new TSettingDlg(m_startFolder, this);
    // Paths are not cut to a short string's length here: a cut path would name another folder.
    m_settingDlg->SaveDirPath = m_ui->SaveDirName->text();
    if (m_settingDlg->exec() != QDialog::Accepted)
        return;
    // The settings file keeps one value a line: such a folder could never be remembered.
    const QString chosen = m_settingDlg->SaveDirPath;
    if (!fitsSettingsFile(chosen)) {
        showMessage(tr("The name of the folder “%1” holds a line break, so Lumidex could not remember it. Choose "
                       "another folder, or rename this one.")
                        .arg(chosen));
        return;
    }
    m_ui->SaveDirName->setText(folderWithSeparator(chosen));
}

void TMainForm::AutoSaveChkClick()
{
    if (m_ui->AutoSaveChk->isChecked()) {
        setOuterHeight(AutoSaveOuterHeight);
        m_ui->SetDlgBtn->setVisible(true);
        m_ui->SetDlgBtn->setEnabled(true);
        m_ui->SaveDirName->setVisible(true);
        m_ui->SaveDirName->setEnabled(true);
        m_ui->GSaveBtn->setVisible(false);
    } else {
        m_ui->SetDlgBtn->setEnabled(false);
        m_ui->SetDlgBtn->setVisible(false);
        m_ui->SaveDirName->setEnabled(false);
        m_ui->SaveDirName->setVisible(false);
        m_ui->GSaveBtn->setVisible(true);
        setOuterHeight(ManualSaveOuterHeight);
    }
}

void TMainForm::placeOnScreen()
{
    const QPoint designed(174, 107);
    move(designed);
    const QScreen *display = screen();
    if (!display)
        return;
    // At a large scale the fixed-size window may not fit at its designed place: it moves as
    // little as it must to lie on the screen, its top left corner first.
    const QRect area = display->availableGeometry();
    const QSize outer(width(), AutoSaveOuterHeight);
    if (area.contains(QRect(designed, outer)))
        return;
    const int x = std::max(area.left(), std::min(designed.x(), area.right() + 1 - outer.width()));
    const int y = std::max(area.top(), std::min(designed.y(), area.bottom() + 1 - outer.height()));
    move(x, y);
}

void TMainForm::setOuterHeight(int outer)
{
    const int client = outer - DesignedFrameHeight;
    setFixedSize(ClientWidth, client);
    m_panel->move(0, client - m_panel->height());
}

void TMainForm::showDeviceMessage(const QString &text)
{
    m_deviceMessage = text;
    m_panel->showNote(text);
}

void TMainForm::onPortLost()
{
    // End may have come first.
    if (!PortOpen)
        return;
    // Nothing partial is kept: the receiver is closed as End closes it, and the controls stay
    // as while receiving, so that End stops the waiting.
    const bool pictureCut = m_reception.position().insidePicture();
    Receiving = false;
    m_reception.waitForReturn();
    PortOpen = false;
    m_progress->update();
    SetStatus(QString(), tr(PortLostText) + m_reception.portMap().deviceFor(m_startedPortName));
    m_notifier.deviceLost(m_ui->statusPanel->text());
    m_ui->progressLabel->setToolTip(QString());
    // The half picture stays on screen; the user must not take it for a saved one.
    showDeviceMessage(pictureCut ? tr("unfinished picture not saved; waiting for the port")
                                 : tr("waiting for it to come back"));
    m_panel->announce(m_panel->text());
}

void TMainForm::onDeviceReturned(qint16 portId)
{
    // As after Start, but Save keeps its state: the picture it would save is still whole.
    PortId = portId;
    PortOpen = true;
    Receiving = true;
    m_ui->statusPanel->setToolTip(QString());
    showDeviceMessage(QString());
    SetStatus(WaitingSuffix, WaitingText);
    m_panel->announce(tr("device back: %1").arg(m_reception.portMap().deviceFor(m_startedPortName)));
}

bool TMainForm::eventFilter(QObject *watched, QEvent *event)
{
    // The folder text is not selected as a whole when it gets the focus.
    if (watched == m_ui->SaveDirName && event->type() == QEvent::FocusIn) {
        QLineEdit *edit = m_ui->SaveDirName;
        QMetaObject::invokeMethod(edit, &QLineEdit::deselect, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

void TMainForm::showMessage(const QString &text, const QString &detail)
{
    m_dialogs.showMessage(this, text, detail);
}

void TMainForm::endWithoutDisplay()
{
    m_displayGone = true;
    FormDestroy();
}

void TMainForm::showErrorReport(const QString &text)
{
    if (m_displayGone || (m_endingBySignal && m_endingBySignal())) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(programFileName()), qPrintable(text));
        return;
    }
    m_dialogs.showErrorReport(windowIconText(), text);
}

void TMainForm::showFatalMessage(const QString &text)
{
    showMessage(StatusTexts::shown(text));
}

void TMainForm::requestTerminate()
{
    m_environment.requestTerminate();
}

QList<QRgb> TMainForm::allocatePaletteDescription()
{
    return m_environment.allocatePaletteDescription();
}
