// Reader and writer of initialization files ("[Section]" headers and key=value lines) that
// changes only the value it is asked to write and leaves every other byte of the file alone.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Reads an integer the way the settings file stores it: optional leading blanks, an optional
// sign, then decimal digits within the signed 32-bit range, or hexadecimal digits after "$" or
// "0x" using up to all 32 bits. Anything else yields nothing.
[[nodiscard]] std::optional<qint32> parseIniInteger(const QString &text);

// A list index is kept as the low 16 bits of the stored integer, taken as signed.
[[nodiscard]] qint16 listIndexFromInteger(qint32 value);

class IniFile
{
public:
    // Takes the file's content once; make one object per batch of reads or writes.
    explicit IniFile(QString path);

    [[nodiscard]] QString path() const { return m_path; }

    // Names are matched without regard to letter case. Only a missing key yields the default;
    // a present key with nothing after "=" yields the empty text.
    [[nodiscard]] QString readString(const QString &section, const QString &key,
                                     const QString &defaultValue) const;
    [[nodiscard]] qint32 readInteger(const QString &section, const QString &key,
                                     qint32 defaultValue) const;
    [[nodiscard]] bool readBool(const QString &section, const QString &key,
                                bool defaultValue) const;

    // Each write replaces the whole file atomically. False when refused: a name or value that
    // the format cannot hold, a file that could not be read, or a file that could not be saved;
    // the file is then left as it was.
    [[nodiscard]] bool writeString(const QString &section, const QString &key,
                                   const QString &value);
    [[nodiscard]] bool writeInteger(const QString &section, const QString &key, qint32 value);
    [[nodiscard]] bool writeBool(const QString &section, const QString &key, bool value);

private:
    [[nodiscard]] std::optional<QString> value(const QString &section, const QString &key) const;
    [[nodiscard]] bool store(const QByteArray &content) const;

    QString m_path;
    QByteArray m_content;
    // Writing over a file whose content we do not know would lose it.
    bool m_writable = true;
};
