// SPDX-License-Identifier: MIT
// Reader and writer of initialization files ("[Section]" headers and key=value lines) that
// changes only the value it is asked to write and leaves every other byte of the file alone.
#pragma once

#include "system/failure.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <sys/stat.h>

// Reads an integer the way the settings file stores it: optional leading blanks, an optional
// sign, then decimal digits within the signed 32-bit range, or hexadecimal digits after "$" or
// "0x" using up to all 32 bits. Anything else yields nothing.
[[nodiscard]] std::optional<qint32> parseIniInteger(const QString &text);

// Whether a value can be kept in the file, which holds one value a line.
[[nodiscard]] bool fitsSettingsFile(const QString &value);

// A list index is kept as the low 16 bits of the stored integer, taken as signed.
[[nodiscard]] qint16 listIndexFromInteger(qint32 value);

class IniFile
{
public:
    // The largest file taken in; anything bigger is no settings file of ours.
    static constexpr qint64 MaxFileSize = 16 * 1024 * 1024;

    // Takes the file's content once; make one object per batch of reads or writes. The name
    // is in the file system's own bytes, so that a folder whose name is not UTF-8 is found.
    explicit IniFile(QByteArray fileName);
    explicit IniFile(const QString &path);

    [[nodiscard]] QByteArray fileName() const { return m_fileName; }
    // Nothing but blanks so far (no file, or an empty one).
    [[nodiscard]] bool isBlank() const { return m_content.trimmed().isEmpty(); }
    // Why an existing file was not taken in (not a regular file, too large, unreadable);
    // nothing when it was, or when there is none. Such a file is never written over.
    [[nodiscard]] const Failure &readProblem() const { return m_readProblem; }

    // Names are matched without regard to letter case. Only a missing key yields the default;
    // a present key with nothing after "=" yields the empty text.
    [[nodiscard]] QString readString(const QString &section, const QString &key, const QString &defaultValue) const;
    // The value's bytes exactly as stored (a folder name need not be UTF-8); none when missing.
    [[nodiscard]] std::optional<QByteArray> readBytes(const QString &section, const QString &key) const;
    [[nodiscard]] qint32 readInteger(const QString &section, const QString &key, qint32 defaultValue) const;
    [[nodiscard]] bool readBool(const QString &section, const QString &key, bool defaultValue) const;
    // What a write of the key would replace: the value without the blanks around it, or with
    // `wholeField` everything after "="; nothing when the key is missing.
    [[nodiscard]] std::optional<QString> storedText(const QString &section, const QString &key, bool wholeField) const;

    // Writes change the object's copy of the file; save() puts them all in place at once. False
    // when refused (a name or value that the format cannot hold, a file that cannot be read):
    // the copy then stays as it was, and problems() says why. A text equal to what is stored
    // (or what is stored followed by more) keeps the stored bytes, even those that are not
    // UTF-8. An integer or a Boolean takes the whole field after "=", with no blanks around it.
    bool writeString(const QString &section, const QString &key, const QString &value);
    bool writeInteger(const QString &section, const QString &key, qint32 value);
    bool writeBool(const QString &section, const QString &key, bool value);

    enum class Saved { Done, Changed, Failed };
    // Replaces the whole file atomically, in its own encoding (UTF-8, or UTF-16 after a
    // byte-order mark) and line ends, with the copy as the writes left it, provided the file is
    // still the one taken in: Changed when another program replaced or rewrote it meanwhile
    // (nothing is written then). Done at once when nothing was changed.
    [[nodiscard]] Saved save();
    // Why writes were refused and why a save failed (the system's reason), for a person.
    [[nodiscard]] const QStringList &problems() const { return m_problems; }

    // Takes the file in, lets `edit` make its writes and saves them, again from a fresh reading
    // (and a new call of `edit`) whenever the file changed in between, so that nobody's edit is
    // lost. Processes of ours take turns through a lock on the file's folder.
    struct Update
    {
        bool saved = false;   // what the last call of `edit` wrote is in the file
        QStringList problems; // refused writes, and why a save failed; empty when all is written
    };
    [[nodiscard]] static Update update(const QByteArray &fileName, const std::function<void(IniFile &)> &edit);

private:
    enum class Encoding { Utf8, Utf16LittleEndian, Utf16BigEndian };

    void load();
    // Converts content marked as UTF-16 to UTF-8 and notes the encoding; false when the mark
    // is followed by no valid UTF-16.
    [[nodiscard]] bool takeUtf16();
    [[nodiscard]] std::optional<QString> value(const QString &section, const QString &key) const;
    [[nodiscard]] bool write(const QString &section, const QString &key, const QString &value, bool wholeField);
    [[nodiscard]] Saved store(const QByteArray &content);
    [[nodiscard]] bool stillAsRead(int folderFd, const char *name) const;
    bool refuse(const QString &problem);

    QByteArray m_fileName;
    // Always UTF-8 here; a UTF-16 file is converted on the way in and out.
    QByteArray m_content;
    Encoding m_encoding = Encoding::Utf8;
    // The file as taken in, byte for byte, and which file it was: a save replaces only that.
    QByteArray m_read;
    bool m_existed = false;
    struct stat m_status = {};
    QByteArray m_written; // m_content as last saved or read
    Failure m_readProblem;
    // Why the file may not be written; nothing when it may. Writing over a file whose content
    // we do not know would lose it.
    Failure m_unwritable;
    QStringList m_problems;
    int m_saveError = 0; // the system's reason for the last failed save
};
