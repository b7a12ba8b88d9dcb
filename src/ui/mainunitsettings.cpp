// SPDX-License-Identifier: MIT
// The main window's settings: read at start-up into the controls, watched for changes and
// written back a moment after each one and at the end.
#include "mainunit.h"

#include "ui_mainunit.h"

Failure TMainForm::saveSettings(SettingsKeeper::Scope scope)
{
    if (!m_settingsFile)
        return {};
    return m_settingsFile->save(settingsFromControls(), portAssignments(), scope);
}

void TMainForm::watchSettings()
{
    if (!m_settingsFile)
        return;
    m_settingsWrite.setSingleShot(true);
    m_settingsWrite.setInterval(SettingsWriteDelayMs);
    connect(&m_settingsWrite, &QTimer::timeout, this, &TMainForm::writeChangedSettings);
    const auto changed = [this] { m_settingsWrite.start(); };
    connect(m_ui->ComSel, &QComboBox::currentIndexChanged, this, changed);
    connect(m_ui->BpsSel, &QComboBox::currentIndexChanged, this, changed);
    connect(m_ui->AutoSaveChk, &QCheckBox::toggled, this, changed);
    connect(m_ui->SaveDirName, &QLineEdit::textChanged, this, changed);
    connect(m_ui->ComSel, &PortComboBox::assigned, this, changed);
}

void TMainForm::writeChangedSettings()
{
    // The report's own loop must not start another write, nor a second report.
    if (m_reportingSettingsError || !m_settingsFile->hasChanges(settingsFromControls(), portAssignments()))
        return;
    if (const Failure failure = saveSettings(SettingsKeeper::Scope::Changes)) {
        m_reportingSettingsError = true;
        showErrorReport(failure.text());
        m_reportingSettingsError = false;
    }
}

void TMainForm::LoadSettings()
{
    if (!m_settingsPath) {
        applySettings(SettingsValues{});
        return;
    }
    m_settingsFile.emplace(SettingsFile(*m_settingsPath));
    const bool firstRun = !m_settingsFile->file().exists();
    m_reception.portMap().setMapping(m_settingsFile->file().LoadPortMap());
    m_notifier.setEnabled(m_settingsFile->file().LoadDesktopNotify());
    m_ui->ComSel->namePortDevices();
    const SettingsValues values = m_settingsFile->load();
    applySettings(values);
    m_settingsFile->setTaken(settingsFromControls());
    if (const std::optional<QByteArray> bytes = m_settingsFile->file().LoadSaveDirBytes())
        m_saveDir.setLoaded(*bytes, values.SaveDir);
    // Only a first run lists the devices at start-up: it is worth a moment of the first frame
    // to find the one adapter a new user has plugged in.
    if (firstRun)
        m_ui->ComSel->beginFirstRun();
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

const QMap<QString, QString> &TMainForm::portAssignments() const
{
    return m_ui->ComSel->assignments();
}
