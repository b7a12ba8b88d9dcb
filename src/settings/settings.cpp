#include "settings/settings.h"

#include "reception/portnames.h"
#include "settings/inifile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

const QString sectionFile = QStringLiteral("File");
const QString sectionSerial = QStringLiteral("Serial");
const QString sectionFlags = QStringLiteral("Flags");
const QString sectionPorts = QStringLiteral("Ports");
const QString keySaveDir = QStringLiteral("SaveDir");
const QString keyPortIdx = QStringLiteral("PortIdx");
const QString keyBaudRateIdx = QStringLiteral("BaudRateIdx");
const QString keyAutoSave = QStringLiteral("AutoSave");

} // namespace

QString defaultSaveDir()
{
    // The program's own folder is not writable for a normal user here.
    QString dir = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (dir.isEmpty())
        dir = QDir::homePath();
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

QString settingsFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/lumidex/LUMIDEX.INI");
}

SettingsFile::SettingsFile(QString path)
    : m_path(std::move(path))
{
}

SettingsValues SettingsFile::LoadSettings() const
{
    const IniFile ini(m_path);
    const SettingsValues defaults;
    SettingsValues values;
    values.SaveDir = ini.readString(sectionFile, keySaveDir, defaults.SaveDir);
    values.PortIdx = listIndexFromInteger(ini.readInteger(sectionSerial, keyPortIdx, defaults.PortIdx));
    values.BaudRateIdx =
        listIndexFromInteger(ini.readInteger(sectionSerial, keyBaudRateIdx, defaults.BaudRateIdx));
    values.AutoSave = ini.readBool(sectionFlags, keyAutoSave, defaults.AutoSave);
    return values;
}

std::optional<QString> SettingsFile::SaveSettings(const SettingsValues &values,
                                                  const QMap<QString, QString> &portAssignments) const
{
    IniFile ini(m_path);
    bool written = ini.writeString(sectionFile, keySaveDir, values.SaveDir)
        && ini.writeInteger(sectionSerial, keyPortIdx, values.PortIdx)
        && ini.writeInteger(sectionSerial, keyBaudRateIdx, values.BaudRateIdx)
        && ini.writeBool(sectionFlags, keyAutoSave, values.AutoSave);
    // Only what the user assigned: mappings written by hand stay exactly as they are.
    for (auto it = portAssignments.constBegin(); written && it != portAssignments.constEnd(); ++it)
        written = ini.writeString(sectionPorts, it.key(), it.value());
    if (written)
        return std::nullopt;
    return QCoreApplication::translate("Settings", "Unable to write to %1").arg(QFileInfo(m_path).fileName());
}

QMap<QString, QString> SettingsFile::LoadPortMap() const
{
    const IniFile ini(m_path);
    QMap<QString, QString> map;
    const QStringList names = PortMap::portNames();
    for (const QString &name : names) {
        const QString device = ini.readString(sectionPorts, name, QString());
        if (!device.isEmpty())
            map.insert(name, device);
    }
    return map;
}
