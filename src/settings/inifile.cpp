#include "settings/inifile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSaveFile>

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// One line of the file: [begin, end) is its text without the line ending, next is where the
// following line starts.
struct LineSpan
{
    qsizetype begin;
    qsizetype end;
    qsizetype next;
};

enum class LineKind { Other, Section, Key };

struct ParsedLine
{
    LineKind kind = LineKind::Other;
    QString name;
    // The value's bytes with surrounding blanks left out (key lines only).
    qsizetype valueBegin = 0;
    qsizetype valueEnd = 0;
};

QList<LineSpan> splitLines(const QByteArray &text)
{
    QList<LineSpan> lines;
    // A byte-order mark belongs to no line.
    qsizetype pos = text.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (pos < text.size()) {
        const qsizetype newline = text.indexOf('\n', pos);
        const qsizetype next = newline < 0 ? text.size() : newline + 1;
        qsizetype end = newline < 0 ? text.size() : newline;
        // A carriage return counts as part of the line ending only before a line feed.
        if (newline >= 0 && end > pos && text.at(end - 1) == '\r')
            --end;
        lines.append({pos, end, next});
        pos = next;
    }
    return lines;
}

bool isBlankLine(const QByteArray &text, const LineSpan &line)
{
    for (qsizetype i = line.begin; i < line.end; ++i) {
        if (!isBlank(text.at(i)))
            return false;
    }
    return true;
}

QString trimmedName(const QByteArray &text, qsizetype begin, qsizetype end)
{
    while (begin < end && isBlank(text.at(begin)))
        ++begin;
    while (end > begin && isBlank(text.at(end - 1)))
        --end;
    return QString::fromUtf8(text.constData() + begin, end - begin);
}

ParsedLine parseLine(const QByteArray &text, const LineSpan &line)
{
    ParsedLine parsed;
    qsizetype begin = line.begin;
    const qsizetype end = line.end;
    while (begin < end && isBlank(text.at(begin)))
        ++begin;
    if (begin == end || text.at(begin) == ';' || text.at(begin) == '#')
        return parsed;

    const QByteArrayView view(text.constData() + begin, end - begin);
    if (view.front() == '[') {
        const qsizetype close = view.lastIndexOf(']');
        if (close > 0) {
            parsed.kind = LineKind::Section;
            parsed.name = trimmedName(text, begin + 1, begin + close);
        }
        return parsed;
    }

    const qsizetype equals = view.indexOf('=');
    if (equals < 0)
        return parsed;
    parsed.kind = LineKind::Key;
    parsed.name = trimmedName(text, begin, begin + equals);
    qsizetype valueBegin = begin + equals + 1;
    qsizetype valueEnd = end;
    while (valueBegin < valueEnd && isBlank(text.at(valueBegin)))
        ++valueBegin;
    while (valueEnd > valueBegin && isBlank(text.at(valueEnd - 1)))
        --valueEnd;
    parsed.valueBegin = valueBegin;
    parsed.valueEnd = valueEnd;
    return parsed;
}

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Where a key is, or where it would go. Only the first section of a name counts, as with the
// platform's profile service.
struct Location
{
    QList<LineSpan> lines;
    qsizetype sectionLine = -1;
    qsizetype keyLine = -1;
    qsizetype lastKeyLine = -1;
    ParsedLine key;
};

Location locate(const QByteArray &text, const QString &section, const QString &key)
{
    Location found;
    found.lines = splitLines(text);
    bool inSection = false;
    for (qsizetype i = 0; i < found.lines.size(); ++i) {
        ParsedLine parsed = parseLine(text, found.lines.at(i));
        if (parsed.kind == LineKind::Section) {
            if (inSection)
                break;
            if (sameName(parsed.name, section)) {
                found.sectionLine = i;
                inSection = true;
            }
        } else if (parsed.kind == LineKind::Key && inSection) {
            if (sameName(parsed.name, key)) {
                found.keyLine = i;
                found.key = std::move(parsed);
                break;
            }
            found.lastKeyLine = i;
        }
    }
    return found;
}

QByteArray lineEndingOf(const QByteArray &text)
{
    const qsizetype newline = text.indexOf('\n');
    if (newline > 0 && text.at(newline - 1) == '\r')
        return QByteArrayLiteral("\r\n");
    return QByteArrayLiteral("\n");
}

bool hasLineBreak(const QString &text)
{
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

// A name that would read back differently, or not at all, is refused rather than written.
bool isWritableSection(const QString &name)
{
    return !name.isEmpty() && name == name.trimmed() && !hasLineBreak(name)
        && !name.contains(QLatin1Char(']'));
}

bool isWritableKey(const QString &name)
{
    if (name.isEmpty() || name != name.trimmed() || hasLineBreak(name)
        || name.contains(QLatin1Char('=')))
        return false;
    const QChar first = name.front();
    return first != QLatin1Char('[') && first != QLatin1Char(';') && first != QLatin1Char('#');
}

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

} // namespace

std::optional<qint32> parseIniInteger(const QString &text)
{
    qsizetype pos = 0;
    const qsizetype size = text.size();
    while (pos < size && (text.at(pos) == QLatin1Char(' ') || text.at(pos) == QLatin1Char('\t')))
        ++pos;
    bool negative = false;
    if (pos < size && (text.at(pos) == QLatin1Char('+') || text.at(pos) == QLatin1Char('-'))) {
        negative = text.at(pos) == QLatin1Char('-');
        ++pos;
    }

    int base = 10;
    if (pos < size && text.at(pos) == QLatin1Char('$')) {
        base = 16;
        pos += 1;
    } else if (pos + 1 < size && text.at(pos) == QLatin1Char('0')
               && (text.at(pos + 1) == QLatin1Char('x') || text.at(pos + 1) == QLatin1Char('X'))) {
        base = 16;
        pos += 2;
    }
    if (pos == size)
        return std::nullopt;

    // Decimal may reach 2^31 for the negative end; hexadecimal may use all 32 bits.
    const quint64 limit = base == 16 ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    quint64 magnitude = 0;
    for (; pos < size; ++pos) {
        const int digit = hexDigit(text.at(pos));
        if (digit < 0 || digit >= base)
            return std::nullopt;
        magnitude = magnitude * base + digit;
        if (magnitude > limit)
            return std::nullopt;
    }
    quint32 bits = static_cast<quint32>(magnitude);
    if (negative)
        bits = 0u - bits;
    return static_cast<qint32>(bits);
}

qint16 listIndexFromInteger(qint32 value)
{
    return static_cast<qint16>(static_cast<quint16>(static_cast<quint32>(value) & 0xFFFFu));
}

IniFile::IniFile(QString path)
    : m_path(std::move(path))
{
    QFile file(m_path);
    if (file.open(QIODevice::ReadOnly)) {
        m_content = file.readAll();
        m_writable = file.error() == QFileDevice::NoError;
        if (!m_writable)
            m_content.clear();
    } else {
        m_writable = !file.exists();
    }
}

std::optional<QString> IniFile::value(const QString &section, const QString &key) const
{
    const Location found = locate(m_content, section, key);
    if (found.keyLine < 0)
        return std::nullopt;
    return QString::fromUtf8(m_content.constData() + found.key.valueBegin,
                             found.key.valueEnd - found.key.valueBegin);
}

QString IniFile::readString(const QString &section, const QString &key,
                            const QString &defaultValue) const
{
    return value(section, key).value_or(defaultValue);
}

qint32 IniFile::readInteger(const QString &section, const QString &key, qint32 defaultValue) const
{
    const std::optional<QString> text = value(section, key);
    if (!text)
        return defaultValue;
    return parseIniInteger(*text).value_or(defaultValue);
}

bool IniFile::readBool(const QString &section, const QString &key, bool defaultValue) const
{
    return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

bool IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    if (!m_writable || !isWritableSection(section) || !isWritableKey(key) || hasLineBreak(value))
        return false;

    const QByteArray valueBytes = value.toUtf8();
    const Location found = locate(m_content, section, key);
    QByteArray content = m_content;
    if (found.keyLine >= 0) {
        content.replace(found.key.valueBegin, found.key.valueEnd - found.key.valueBegin,
                        valueBytes);
    } else {
        const QByteArray eol = lineEndingOf(m_content);
        const QByteArray keyLine = key.toUtf8() + '=' + valueBytes + eol;
        if (found.sectionLine >= 0) {
            // After the section's last key, so blank lines and comments that close the
            // section stay below it.
            const LineSpan &after =
                found.lines.at(found.lastKeyLine >= 0 ? found.lastKeyLine : found.sectionLine);
            const bool unterminated = after.next == after.end;
            content.insert(after.next, unterminated ? eol + keyLine : keyLine);
        } else {
            if (!found.lines.isEmpty()) {
                const LineSpan &last = found.lines.constLast();
                if (last.next == last.end)
                    content += eol;
                if (!isBlankLine(m_content, last))
                    content += eol; // a blank line between sections
            }
            content += '[' + section.toUtf8() + ']' + eol + keyLine;
        }
    }

    if (!store(content))
        return false;
    m_content = content;
    return true;
}

bool IniFile::writeInteger(const QString &section, const QString &key, qint32 value)
{
    return writeString(section, key, QString::number(value));
}

bool IniFile::writeBool(const QString &section, const QString &key, bool value)
{
    return writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool IniFile::store(const QByteArray &content) const
{
    if (!QDir().mkpath(QFileInfo(m_path).absolutePath()))
        return false;
    // The old file stays in place until the new one is complete.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(content) != content.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
