// SPDX-License-Identifier: MIT
// The four choices the program remembers between runs, and the file "LUMIDEX.INI" that keeps
// them together with the port-to-device map.
#pragma once

#include "serialline/bitrates.h"
#include "system/failure.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>

// The pictures folder of the user, with a trailing "/".
[[nodiscard]] QString defaultSaveDir();

// $XDG_CONFIG_HOME/lumidex/LUMIDEX.INI, or ~/.config/lumidex/LUMIDEX.INI, in the file
// system's own bytes; and the same as text, for showing.
[[nodiscard]] QByteArray settingsFileName();
[[nodiscard]] QString settingsFilePath();

// Default-constructed, it holds what applies when the file has nothing to say.
struct SettingsValues
{
    QString SaveDir = defaultSaveDir();
    // List indexes as stored; -1 or an index beyond the list means no selection.
    qint16 PortIdx = 0;
    qint16 BaudRateIdx = qint16(bitRateIndex(DefaultBitRate));
    bool AutoSave = true;

    friend bool operator==(const SettingsValues &, const SettingsValues &) = default;
};

class SettingsFile
{
public:
    explicit SettingsFile(QByteArray fileName);
    explicit SettingsFile(const QString &path);

    // Whether there is a file yet: there is none before the first orderly end.
    [[nodiscard]] bool exists() const;

    // Missing or unreadable keys take their defaults, silently. A file that cannot be taken
    // in (not a regular file, too large) gives the defaults with a warning on standard error,
    // and is not written over later. A folder gets its trailing separator.
    [[nodiscard]] SettingsValues LoadSettings() const;
    // Writes the four keys in turn, then the port assignments made in this run ("COM1" ->
    // device), and stops at the first one refused; the failure then names "LUMIDEX.INI".
    Failure SaveSettings(const SettingsValues &values, const QMap<QString, QString> &portAssignments = {}) const;
    // "SaveDir" in the file system's own bytes, with its trailing separator, as it stands in the
    // file (LoadSettings gives it as text, which cannot carry bytes that are not UTF-8); none
    // when the key is missing.
    [[nodiscard]] std::optional<QByteArray> LoadSaveDirBytes() const;
    // Section "Ports": "COM1" to "COM8" (upper case) mapped to device paths. Names that are
    // missing or have no device are left out.
    [[nodiscard]] QMap<QString, QString> LoadPortMap() const;
    // Section "Desktop", key "Notify": whether desktop notifications are sent (default on).
    // Set by hand only; never written.
    [[nodiscard]] bool LoadDesktopNotify() const;

    [[nodiscard]] const QByteArray &fileName() const { return m_fileName; }

private:
    QByteArray m_fileName;
};

// One run's dealings with the settings file. The file is shared: the user may edit it while
// the window runs, and another window may use it too. So a write takes only what this run has
// changed since it read or last wrote the file, and the rest of the file stays as it is now.
class SettingsKeeper
{
public:
    enum class Scope {
        // Only the values changed in this run.
        Changes,
        // The end of the run: also keys the file lacks, and what was read but is written back
        // in another form (an index beyond its list as -1, a flag of 2 as 1, a folder with its
        // separator) as long as the file still holds what was read.
        End,
    };

    explicit SettingsKeeper(SettingsFile file);

    [[nodiscard]] const SettingsFile &file() const { return m_file; }

    // Reads the values; they, and the texts stored for them, are what later writes compare with.
    [[nodiscard]] SettingsValues load();
    // What the controls made of the values read (an index beyond its list reads as -1).
    void setTaken(const SettingsValues &taken);

    // Writes in the designed order of keys, then the port assignments not yet written, and
    // stops at the first one refused, which fails. What was written counts as read from then
    // on.
    Failure save(const SettingsValues &current, const QMap<QString, QString> &portAssignments, Scope scope);
    // Whether a save in Scope::Changes would write anything.
    [[nodiscard]] bool hasChanges(const SettingsValues &current, const QMap<QString, QString> &portAssignments) const;

private:
    SettingsFile m_file;
    SettingsValues m_taken;
    // The stored text of each key, in the designed order; nothing where it was missing.
    std::optional<QString> m_stored[4];
    QMap<QString, QString> m_writtenPorts;
};
