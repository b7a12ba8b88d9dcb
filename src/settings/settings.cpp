// SPDX-License-Identifier: MIT
#include "settings.h"

#include "inifile.h"

#include "picture/savepaths.h"
#include "serialline/portmap.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <iterator>
#include <sys/stat.h>
#include <variant>

namespace {

const QString sectionFile = QStringLiteral("File");
const QString sectionSerial = QStringLiteral("Serial");
const QString sectionFlags = QStringLiteral("Flags");
const QString sectionPorts = QStringLiteral("Ports");
const QString sectionDesktop = QStringLiteral("Desktop");
const QString keySaveDir = QStringLiteral("SaveDir");
const QString keyNotify = QStringLiteral("Notify");

// The four keys of the settings, each with the value it keeps, in the designed order of the
// writes. A value's type decides how it is read, written and compared.
struct Key
{
    const QString &section;
    QString name;
    std::variant<QString SettingsValues::*, qint16 SettingsValues::*, bool SettingsValues::*> field;
};
const Key keys[] = {
    {sectionFile, keySaveDir, &SettingsValues::SaveDir},
    {sectionSerial, QStringLiteral("PortIdx"), &SettingsValues::PortIdx},
    {sectionSerial, QStringLiteral("BaudRateIdx"), &SettingsValues::BaudRateIdx},
    {sectionFlags, QStringLiteral("AutoSave"), &SettingsValues::AutoSave},
};
// The keeper's m_stored has four slots indexed by the same positions. A fifth key needs a larger
// array there, and its own branch in writtenText, writeKey and the switch in save.
constexpr int keyCount = int(std::size(keys));

// The one text is the save folder, which is taken with its trailing separator.
QString readValue(const IniFile &ini, const Key &key, const QString &defaultFolder)
{
    return folderWithSeparator(ini.readString(key.section, key.name, defaultFolder));
}
qint16 readValue(const IniFile &ini, const Key &key, qint16 defaultIndex)
{
    return listIndexFromInteger(ini.readInteger(key.section, key.name, defaultIndex));
}
bool readValue(const IniFile &ini, const Key &key, bool defaultFlag)
{
    return ini.readBool(key.section, key.name, defaultFlag);
}

bool writeValue(IniFile &ini, const Key &key, const QString &text)
{
    return ini.writeString(key.section, key.name, text);
}
bool writeValue(IniFile &ini, const Key &key, qint16 index)
{
    return ini.writeInteger(key.section, key.name, index);
}
bool writeValue(IniFile &ini, const Key &key, bool flag)
{
    return ini.writeBool(key.section, key.name, flag);
}

// The text a write stores for a value.
QString writtenText(const QString &text)
{
    return text;
}
QString writtenText(qint16 index)
{
    return QString::number(index);
}
QString writtenText(bool flag)
{
    return flag ? QStringLiteral("1") : QStringLiteral("0");
}

QString writtenText(const Key &key, const SettingsValues &values)
{
    return std::visit([&](auto field) { return writtenText(values.*field); }, key.field);
}

bool sameValue(const Key &key, const SettingsValues &a, const SettingsValues &b)
{
    return writtenText(key, a) == writtenText(key, b);
}

bool writeKey(IniFile &ini, const Key &key, const SettingsValues &values)
{
    return std::visit([&](auto field) { return writeValue(ini, key, values.*field); }, key.field);
}

std::optional<QString> storedText(const IniFile &ini, const Key &key)
{
    // An integer or a Boolean is written over the whole field after "=".
    const bool wholeField = !std::holds_alternative<QString SettingsValues::*>(key.field);
    return ini.storedText(key.section, key.name, wholeField);
}

// The error to show for a write that did not go through, with the reasons met.
QString writeRefused(const QByteArray &fileName, const QStringList &problems)
{
    const QByteArray name = fileName.mid(fileName.lastIndexOf('/') + 1);
    const QString refused =
        QCoreApplication::translate("Settings", "Unable to write to %1").arg(QFile::decodeName(name));
    return problems.isEmpty() ? refused : refused + QStringLiteral(": ") + problems.join(QStringLiteral("; "));
}

Failure failureOf(const QByteArray &fileName, const IniFile::Update &update)
{
    if (update.saved && update.problems.isEmpty())
        return {};
    return Failure(writeRefused(fileName, update.problems));
}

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
    if (QStandardPaths::isTestModeEnabled())
        folder = QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    else if (!folder.startsWith('/'))
        // A relative path is invalid there and is ignored; Qt itself would take it as it is.
        folder = QFile::encodeName(QDir::homePath()) + "/.config";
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
    // lstat does not follow a link, so a symbolic link counts as a file even when its target is
    // gone.
    return ::lstat(m_fileName.constData(), &info) == 0;
}

SettingsValues SettingsFile::LoadSettings() const
{
    const IniFile ini(m_fileName);
    if (const Failure &problem = ini.readProblem()) {
        qWarning("%s",
                 qPrintable(QCoreApplication::translate("Settings",
                                                        "%1: %2; the default settings apply and the file is left alone")
                                .arg(QFile::decodeName(m_fileName), problem.text())));
    }
    const SettingsValues defaults;
    SettingsValues values;
    for (const Key &key : keys)
        std::visit([&](auto field) { values.*field = readValue(ini, key, defaults.*field); }, key.field);
    return values;
}

Failure SettingsFile::SaveSettings(const SettingsValues &values, const QMap<QString, QString> &portAssignments) const
{
    const IniFile::Update update = IniFile::update(m_fileName, [&](IniFile &ini) {
        // A value refused leaves the others to be written.
        for (const Key &key : keys)
            writeKey(ini, key, values);
        // Only what the user assigned: mappings written by hand stay exactly as they are.
        for (auto it = portAssignments.constBegin(); it != portAssignments.constEnd(); ++it)
            ini.writeString(sectionPorts, it.key(), it.value());
    });
    return failureOf(m_fileName, update);
}

std::optional<QByteArray> SettingsFile::LoadSaveDirBytes() const
{
    const std::optional<QByteArray> bytes = IniFile(m_fileName).readBytes(sectionFile, keySaveDir);
    if (!bytes)
        return std::nullopt;
    // An empty value still counts as present here; just a missing key gives nothing.
    return folderWithSeparator(*bytes);
}

QMap<QString, QString> SettingsFile::LoadPortMap() const
{
    const IniFile ini(m_fileName);
    QMap<QString, QString> map;
    const QStringList names = PortMap::portNames();
    for (const QString &name : names) {
        // The empty default makes a missing name and one without a device look alike, so one test
        // drops both.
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

SettingsKeeper::SettingsKeeper(SettingsFile file)
    : m_file(std::move(file))
{
}

SettingsValues SettingsKeeper::load()
{
    m_taken = m_file.LoadSettings();
    const IniFile ini(m_file.fileName());
    for (int index = 0; index < keyCount; ++index)
        m_stored[index] = storedText(ini, keys[index]);
    return m_taken;
}

// Belongs between load and the first comparison. If 99 was read and the control shows -1, taking
// -1 here keeps that from counting as a change by the user.
void SettingsKeeper::setTaken(const SettingsValues &taken)
{
    m_taken = taken;
}

bool SettingsKeeper::hasChanges(const SettingsValues &current, const QMap<QString, QString> &portAssignments) const
{
    for (const Key &key : keys) {
        if (!sameValue(key, current, m_taken))
            return true;
    }
    for (auto it = portAssignments.constBegin(); it != portAssignments.constEnd(); ++it) {
        if (m_writtenPorts.value(it.key()) != it.value())
            return true;
    }
    return false;
}

Failure SettingsKeeper::save(const SettingsValues &current, const QMap<QString, QString> &portAssignments, Scope scope)
{
    // What the last reading of the file got written; taken over once it is in the file.
    std::optional<QString> stored[keyCount];
    bool written[keyCount] = {};
    QMap<QString, QString> writtenPorts;
    // Read just before the write: what another window or the user wrote since is what the
    // writes go into. Every change of this moment goes into one replacement of the file.
    const IniFile::Update update = IniFile::update(m_file.fileName(), [&](IniFile &ini) {
        // A file made now holds the designed sections in their order, before any of our own.
        const bool creating = ini.isBlank();
        for (int index = 0; index < keyCount; ++index) {
            const Key &key = keys[index];
            bool due = creating || !sameValue(key, current, m_taken);
            if (!due && scope == Scope::End) {
                const std::optional<QString> now = storedText(ini, key);
                due = !now || (now == m_stored[index] && *now != writtenText(key, current));
            }
            written[index] = due && writeKey(ini, key, current);
            // Read back: a text keeps the stored bytes it starts with.
            if (written[index])
                stored[index] = storedText(ini, key);
        }
        writtenPorts.clear();
        for (auto it = portAssignments.constBegin(); it != portAssignments.constEnd(); ++it) {
            if (m_writtenPorts.value(it.key()) != it.value() && ini.writeString(sectionPorts, it.key(), it.value()))
                writtenPorts.insert(it.key(), it.value());
        }
    });
    if (update.saved) {
        for (int index = 0; index < keyCount; ++index) {
            if (!written[index])
                continue;
            m_stored[index] = stored[index];
            std::visit([&](auto field) { m_taken.*field = current.*field; }, keys[index].field);
        }
        m_writtenPorts.insert(writtenPorts);
    }
    return failureOf(m_file.fileName(), update);
}
