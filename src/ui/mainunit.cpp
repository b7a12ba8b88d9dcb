#include "mainunit.h"

#include "picture/bitmapfile.h"
#include "reception/statustexts.h"
#include "savepaths.h"
#include "setting.h"
#include "uifonts.h"
#include "ui_mainunit.h"

#include <utility>

#include <QClipboard>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>

using namespace StatusTexts;

namespace {
const QString CaptionPrefix = QStringLiteral("Lumidex2 ");
const QString PortLostText = QStringLiteral("ポート切断: ");
const QString PortOpenFailed = QStringLiteral("port open failed");
const QString ExtensionMessage = QStringLiteral("拡張子は .BMP にしてください。");
const QString MemAllocFailed = QStringLiteral("memalloc failed");
constexpr int ShortStringLength = 255;

[[nodiscard]] QString programFileName()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}
} // namespace

TMainForm::TMainForm(MainFormOptions options)
    : m_ui(std::make_unique<Ui::TMainForm>())
    , m_options(std::move(options))
    , m_receiver(m_renderer, *this)
    , m_link(m_receiver)
    , m_driver(m_receiver, m_link)
{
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
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(ClientWidth, ClientHeight);
    move(174, 107);
    setWindowIconText(QGuiApplication::applicationDisplayName());

    m_renderer.viewerOrigin = m_ui->mviewer->pos();
    m_renderer.invalidate = [this](const QRect &strip) {
        m_ui->mviewer->update(QRect(m_ui->mviewer->mapFrom(this, strip.topLeft()), strip.size()));
    };
    m_ui->mviewer->setImage(&m_renderer.viewer());
    m_progressTimer.setInterval(1000);
    m_progressRefresh.setSingleShot(true);
    m_progressRefresh.setInterval(ProgressRefreshMs);

    connectControls();
    refreshPortToolTips();
    FormCreate();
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

    connect(&m_link, &SerialLink::bytesArrived, &m_driver, &ReceiveDriver::wake);
    connect(&m_link, &SerialLink::portLost, this, &TMainForm::onPortLost);
    connect(&m_driver, &ReceiveDriver::progressed, this, &TMainForm::updateProgress);
    connect(&m_progressTimer, &QTimer::timeout, this, &TMainForm::progressTick);
    connect(&m_progressRefresh, &QTimer::timeout, this, [this] {
        if (std::exchange(m_progressPending, false))
            updateProgress();
    });

    m_ui->SaveDirName->installEventFilter(this);
}

void TMainForm::FormCreate()
{
    LoadSettings();
    PrepareDisplay();
    Receiving = false;
    PortId = -1;
    PortOpen = false;
    allocateFrameStore();
    m_renderer.BuildScaleTables();
}

void TMainForm::FormDestroy()
{
    if (PortOpen) {
        setReceivingFlag(false);
        m_link.ClosePort(PortId);
        PortOpen = false;
    }
    m_progressTimer.stop();
    m_renderer.FrameStore.free();
    // A refused write is reported, and the shut-down goes on.
    if (m_settingsFile) {
        if (const std::optional<QString> error = m_settingsFile->SaveSettings(settingsFromControls()))
            showErrorReport(*error);
    }
}

void TMainForm::LoadSettings()
{
    if (!m_options.settingsPath) {
        applySettings(m_options.settings.value_or(SettingsValues{}));
        return;
    }
    m_settingsFile.emplace(*m_options.settingsPath);
    m_link.portMap.setMapping(m_settingsFile->LoadPortMap());
    refreshPortToolTips();
    applySettings(m_settingsFile->LoadSettings());
}

void TMainForm::PrepareDisplay()
{
    int paletteSize = 0;
    if (m_options.paletteSize) {
        paletteSize = *m_options.paletteSize;
    } else if (const QScreen *display = screen()) {
        paletteSize = paletteSizeForDepth(display->depth());
    }
    static const PaletteServices realPalette;
    m_display = ::PrepareDisplay(m_renderer, paletteSize, *this,
                                 m_options.paletteServices ? *m_options.paletteServices : realPalette);
    m_ui->mviewer->update();
}

void TMainForm::allocateFrameStore()
{
    const bool allocated = m_options.allocateFrameStore ? m_options.allocateFrameStore(m_renderer.FrameStore)
                                                        : m_renderer.FrameStore.allocate();
    if (!allocated) {
        showMessage(MemAllocFailed);
        requestTerminate();
    }
}

void TMainForm::applySettings(const SettingsValues &values)
{
    m_ui->SaveDirName->setText(values.SaveDir);
    const auto select = [](QComboBox *list, int index) {
        list->setCurrentIndex(index >= 0 && index < list->count() ? index : -1);
    };
    select(m_ui->ComSel, values.PortIdx);
    select(m_ui->BpsSel, values.BaudRateIdx);
    m_ui->AutoSaveChk->setChecked(values.AutoSave);
}

SettingsValues TMainForm::settingsFromControls() const
{
    SettingsValues values;
    values.SaveDir = m_ui->SaveDirName->text();
    values.PortIdx = qint16(m_ui->ComSel->currentIndex());
    values.BaudRateIdx = qint16(m_ui->BpsSel->currentIndex());
    values.AutoSave = m_ui->AutoSaveChk->isChecked();
    return values;
}

void TMainForm::SetStatus(const QString &suffix, const QString &text)
{
    const QString title = (CaptionPrefix + suffix).left(ShortStringLength);
    // The display name always equals the caption, so window systems that append the display
    // name to captions find it there already and leave the caption as it is.
    QGuiApplication::setApplicationDisplayName(title);
    setWindowIconText(title);
    setWindowTitle(title);
    m_ui->statusPanel->setText(text);
}

void TMainForm::setSaveEnabled(bool enabled)
{
    m_ui->GSaveBtn->setEnabled(enabled);
}

bool TMainForm::autoSaveChecked() const
{
    return m_ui->AutoSaveChk->isChecked();
}

QString TMainForm::saveDirName() const
{
    return m_ui->SaveDirName->text();
}

void TMainForm::copyViewerToClipboard()
{
    QGuiApplication::clipboard()->setImage(m_renderer.viewer());
}

void TMainForm::StartBtnClick()
{
    const QString portName = m_ui->ComSel->currentText();
    const QString bitRateText = m_ui->BpsSel->currentText();
    bool isNumber = false;
    const qint32 bitRate = bitRateText.toInt(&isNumber);
    if (!isNumber) {
        showMessage(QStringLiteral("'%1' is not a valid integer value").arg(bitRateText));
        return;
    }
    if (m_link.OpenPort(portName, bitRate, PortId)) {
        showMessage(PortOpenFailed, m_link.openFailureReason());
        return;
    }
    PortOpen = true;
    setReceivingFlag(true);
    m_ui->StartBtn->setEnabled(false);
    m_ui->endBtn->setEnabled(true);
    m_ui->ComSel->setEnabled(false);
    m_ui->BpsSel->setEnabled(false);
    m_ui->GSaveBtn->setEnabled(false);
    SetStatus(WaitingSuffix, WaitingText);
}

void TMainForm::endBtnClick()
{
    setReceivingFlag(false);
    m_link.ClosePort(PortId);
    PortOpen = false;
    m_ui->StartBtn->setEnabled(true);
    m_ui->endBtn->setEnabled(false);
    m_ui->ComSel->setEnabled(true);
    m_ui->BpsSel->setEnabled(true);
    updateProgress();
    SetStatus(QString(), StoppedText);
}

void TMainForm::GSaveBtnClick()
{
    // The save-file dialog runs a loop of its own; bytes wait in the port's queue meanwhile.
    m_driver.setPaused(true);
    const QString chosen = m_options.runSaveDialog ? m_options.runSaveDialog() : runSaveDialog();
    m_driver.setPaused(false);
    if (chosen.isEmpty())
        return;
    const std::optional<QString> path = bitmapSavePath(chosen);
    if (!path) {
        showMessage(ExtensionMessage);
        return;
    }
    const QString failure = SaveBitmap(*path, m_renderer.FrameStore);
    if (!failure.isEmpty())
        m_ui->statusPanel->setText(failure);
}

QString TMainForm::runSaveDialog()
{
    QFileDialog dialog(this);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    const QStringList filters{QStringLiteral("Bitmap Files (*.BMP)"), QStringLiteral("All Files (*.*)")};
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters.first());
    dialog.setDefaultSuffix(QStringLiteral("BMP"));
    dialog.selectFile(QString());
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles().value(0);
}

void TMainForm::SetDlgBtnClick()
{
    // Built on first use, not at start-up, where listing a folder with its icons would cost a
    // good part of the time to the first frame. Kept from then on, so every opening starts
    // where the last one ended.
    if (!m_settingDlg)
        m_settingDlg = new TSettingDlg(this);
    // Paths are not cut to a short string's length here: a cut path would name another folder.
    m_settingDlg->SaveDirPath = m_ui->SaveDirName->text();
    if (m_settingDlg->exec() != QDialog::Accepted)
        return;
    m_ui->SaveDirName->setText(folderWithSeparator(m_settingDlg->SaveDirPath));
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

void TMainForm::setOuterHeight(int outer)
{
    m_outerHeight = outer;
    const int client = outer - DesignedFrameHeight;
    setFixedSize(ClientWidth, client);
    QLabel *panel = m_ui->statusPanel;
    panel->move(0, client - panel->height());
}

void TMainForm::setReceivingFlag(bool on)
{
    Receiving = on;
    m_driver.setReceiving(on);
}

void TMainForm::refreshPortToolTips()
{
    QComboBox *list = m_ui->ComSel;
    for (int i = 0; i < list->count(); ++i)
        list->setItemData(i, m_link.portMap.deviceFor(list->itemText(i)), Qt::ToolTipRole);
}

void TMainForm::onPortLost()
{
    // The port list is locked while the port is open, so it still names the lost device.
    const QString device = m_link.portMap.deviceFor(m_ui->ComSel->currentText());
    if (PortOpen)
        endBtnClick();
    SetStatus(QString(), PortLostText + device);
}

QString TMainForm::progressText() const
{
    const qint64 pixelBytes = qint64(m_receiver.CaptureHeader.TotalBytes()) - CaptureHeaderBytes;
    const qint64 announced = qMax<qint64>(0, (pixelBytes + LineBytes - 1) / LineBytes);
    if (m_quietSeconds >= StallSeconds)
        return QStringLiteral("stalled at line %1 of %2").arg(m_receiver.LineRow).arg(announced);
    return QStringLiteral("%1/%2").arg(m_receiver.LineRow).arg(announced);
}

void TMainForm::updateProgress()
{
    QLabel *label = m_ui->progressLabel;
    if (m_receiver.ReceiveState != rsData) {
        m_progressTimer.stop();
        m_progressRefresh.stop();
        m_progressPending = false;
        label->hide();
        return;
    }
    if (!m_progressTimer.isActive()) {
        m_lastBytesRead = m_link.bytesRead();
        label->setToolTip(QString());
        m_progressTimer.start();
    }
    // Called after steps that read: bytes are flowing.
    m_quietSeconds = 0;
    // At most a few repaints a second: the text is shown at once, later changes at the end of
    // the interval.
    if (m_progressRefresh.isActive()) {
        m_progressPending = true;
        return;
    }
    label->setText(progressText());
    label->show();
    m_progressRefresh.start();
}

void TMainForm::progressTick()
{
    if (m_receiver.ReceiveState != rsData) {
        updateProgress();
        return;
    }
    const qint64 bytes = m_link.bytesRead();
    const qint64 perSecond = bytes - m_lastBytesRead;
    m_lastBytesRead = bytes;
    m_quietSeconds = perSecond > 0 ? 0 : m_quietSeconds + 1;

    const QString cts = m_link.clearToSend()
        ? QStringLiteral("CTS raised")
        : QStringLiteral("CTS low — does the cable carry the flow-control wires?");
    QLabel *label = m_ui->progressLabel;
    label->setToolTip(QStringLiteral("%1 bytes/s\n%2").arg(perSecond).arg(cts));
    label->setText(progressText());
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
    if (m_options.showMessage) {
        m_options.showMessage(text, detail);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, programFileName(), text, QMessageBox::Ok, this);
    if (!detail.isEmpty())
        box.setDetailedText(detail);
    box.exec();
}

void TMainForm::showErrorReport(const QString &text)
{
    if (m_options.showErrorReport) {
        m_options.showErrorReport(text);
        return;
    }
    QMessageBox::critical(nullptr, QGuiApplication::applicationDisplayName(), text);
}

void TMainForm::showFatalMessage(const QString &text)
{
    showMessage(text);
}

void TMainForm::requestTerminate()
{
    m_terminateRequested = true;
    if (m_options.requestTerminate) {
        m_options.requestTerminate();
        return;
    }
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
}
