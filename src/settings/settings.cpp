// SPDX-License-Identifier: MIT
#include "settings/settings.h"

#include "picture/savepaths.h"
#include "reception/portnames.h"
#include "settings/inifile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <sys/stat.h>

namespace {

const QString sectionFile = QStringLiteral("File");
const QString sectionSerial = QStringLiteral("Serial");
const QString sectionFlags = QStringLiteral("Flags");
const QString sectionPorts = QStringLiteral("Ports");
const QString sectionDesktop = QStringLiteral("Desktop");
const QString keySaveDir = QStringLiteral("SaveDir");
const QString keyPortIdx = QStringLiteral("PortIdx");
const QString keyBaudRateIdx = QStringLiteral("BaudRateIdx");
const QString keyAutoSave = QStringLiteral("AutoSave");
const QString keyNotify = QStringLiteral("Notify");

} // namespace

QString defaultSaveDir()
{
    // The program's own folder is not writable for a normal user here. The first save makes
    // the pictures folder where a fresh account has none.
    return folderWithSeparator(defaultPicturesFolder());
}

QByteArray settingsFileName()
{
    // The variable is taken as bytes: decoded to text, a name that is not UTF-8 would name
    // another folder, and a new file would be made there.
    QByteArray folder = qgetenv("XDG_CONFIG_HOME");
    if (QStandardPaths::isTestModeEnabled() || !folder.startsWith('/'))
        folder = QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    return folder + "/lumidex/LUMIDEX.INI";
}

QString settingsFilePath()
{
    return QFile::decodeName(settingsFileName());
}

SettingsFile::SettingsFile(QByteArray fileName)
    : m_fileName(std::move(fileName))
{
}

SettingsFile::SettingsFile(const QString &path)
    : SettingsFile(QFile::encodeName(path))
{
}

bool SettingsFile::exists() const
{
    // The name's own bytes: it need not be UTF-8.
    struct stat info = {};
    return ::lstat(m_fileName.constData(), &info) == 0;
}

SettingsValues SettingsFile::LoadSettings() const
{
    const IniFile ini(m_fileName);
    if (!ini.readProblem().isEmpty()) {
        qWarning("%s",
                 qPrintable(QCoreApplication::translate("Settings",
                                                        "%1: %2; the default settings apply and the file is left alone")
                                .arg(QFile::decodeName(m_fileName), ini.readProblem())));
    }
    const SettingsValues defaults;
    SettingsValues values;
    values.SaveDir = folderWithSeparator(ini.readString(sectionFile, keySaveDir, defaults.SaveDir));
    values.PortIdx = listIndexFromInteger(ini.readInteger(sectionSerial, keyPortIdx, defaults.PortIdx));
    values.BaudRateIdx = listIndexFromInteger(ini.readInteger(sectionSerial, keyBaudRateIdx, defaults.BaudRateIdx));
    values.AutoSave = ini.readBool(sectionFlags, keyAutoSave, defaults.AutoSave);
    return values;
}

std::optional<QString> SettingsFile::SaveSettings(const SettingsValues &values,
                                                  const QMap<QString, QString> &portAssignments) const
{
    IniFile ini(m_fileName);
    bool written = ini.writeString(sectionFile, keySaveDir, values.SaveDir)
        && ini.writeInteger(sectionSerial, keyPortIdx, values.PortIdx)
        && ini.writeInteger(sectionSerial, keyBaudRateIdx, values.BaudRateIdx)
        && ini.writeBool(sectionFlags, keyAutoSave, values.AutoSave);
    // Only what the user assigned: mappings written by hand stay exactly as they are.
    for (auto it = portAssignments.constBegin(); written && it != portAssignments.constEnd(); ++it)
        written = ini.writeString(sectionPorts, it.key(), it.value());
    if (written)
        return std::nullopt;
    const QByteArray name = m_fileName.mid(m_fileName.lastIndexOf('/') + 1);
    return QCoreApplication::translate("Settings", "Unable to write to %1").arg(QFile::decodeName(name));
}

std::optional<QByteArray> SettingsFile::LoadSaveDirBytes() const
{
    const std::optional<QByteArray> bytes = IniFile(m_fileName).readBytes(sectionFile, keySaveDir);
    if (!bytes)
        return std::nullopt;
    return folderWithSeparator(*bytes);
}

QMap<QString, QString> SettingsFile::LoadPortMap() const
{
    const IniFile ini(m_fileName);
    QMap<QString, QString> map;
    const QStringList names = PortMap::portNames();
    for (const QString &name : names) {
        const QString device = ini.readString(sectionPorts, name, QString());
        if (!device.isEmpty())
            map.insert(name, device);
    }
    return map;
}

bool SettingsFile::LoadDesktopNotify() const
{
    return IniFile(m_fileName).readBool(sectionDesktop, keyNotify, true);
}
