// SPDX-License-Identifier: MIT
#include "inifile.h"

#include "system/atomicfile.h"

#include <QCoreApplication>
#include <QFile>
#include <QList>
#include <QStringDecoder>
#include <QStringEncoder>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <optional>
#include <utility>

namespace {

const QByteArray Utf8Mark = QByteArrayLiteral("\xEF\xBB\xBF");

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
    // Just after "=" and the line's end: the whole field, blanks included.
    qsizetype fieldBegin = 0;
    qsizetype fieldEnd = 0;
};

// Old editors of one kind end lines with a carriage return alone; a file with no line feed at
// all is taken as one of theirs.
bool endsLinesWithCarriageReturn(const QByteArray &text)
{
    return !text.contains('\n') && text.contains('\r');
}

QList<LineSpan> splitLines(const QByteArray &text)
{
    QList<LineSpan> lines;
    const char lineBreak = endsLinesWithCarriageReturn(text) ? '\r' : '\n';
    // A byte-order mark belongs to no line.
    qsizetype pos = text.startsWith(Utf8Mark) ? Utf8Mark.size() : 0;
    while (pos < text.size()) {
        const qsizetype newline = text.indexOf(lineBreak, pos);
        const qsizetype next = newline < 0 ? text.size() : newline + 1;
        qsizetype end = newline < 0 ? text.size() : newline;
        // A carriage return counts as part of the line ending only before a line feed.
        if (lineBreak == '\n' && newline >= 0 && end > pos && text.at(end - 1) == '\r')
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
    parsed.fieldBegin = valueBegin;
    parsed.fieldEnd = valueEnd;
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
    if (endsLinesWithCarriageReturn(text))
        return QByteArrayLiteral("\r");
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
    return !name.isEmpty() && name == name.trimmed() && !hasLineBreak(name) && !name.contains(QLatin1Char(']'));
}

bool isWritableKey(const QString &name)
{
    if (name.isEmpty() || name != name.trimmed() || hasLineBreak(name) || name.contains(QLatin1Char('=')))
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

// mkdir -p on the file system's own bytes; 0, or the system's reason.
int makeFolders(const QByteArray &folder)
{
    for (qsizetype slash = folder.indexOf('/', 1);; slash = folder.indexOf('/', slash + 1)) {
        const QByteArray part = slash < 0 ? folder : folder.left(slash);
        if (!part.isEmpty() && ::mkdir(part.constData(), 0777) != 0 && errno != EEXIST)
            return errno;
        if (slash < 0)
            break;
    }
    struct stat status = {};
    if (::stat(folder.constData(), &status) != 0)
        return errno;
    return S_ISDIR(status.st_mode) ? 0 : ENOTDIR;
}

QByteArray folderOf(const QByteArray &fileName)
{
    const qsizetype slash = fileName.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : fileName.left(qMax<qsizetype>(slash, 1));
}

// The old file stays in place until the new one is complete. A link (as dotfile managers
// make) stays a link: its target is replaced. A file the user may not write stays as it is, and
// so does one in a folder that takes no new entry. 0, EAGAIN when `unchanged` found the file
// changed, or the system's reason.
int replaceFile(const QByteArray &fileName, const QByteArray &bytes, AtomicFile::UnchangedCheck unchanged)
{
    if (const int error = makeFolders(folderOf(fileName)))
        return error;
    AtomicFile file(fileName, AtomicFile::Mode::ReplaceByRename);
    file.setUnchangedCheck(std::move(unchanged));
    if (file.open() && file.write(bytes.constData(), bytes.size()) == bytes.size() && file.commit())
        return 0;
    return file.error() != 0 ? file.error() : EIO;
}

// Two processes of ours that write the file at once take turns: each holds a lock on the
// file's folder while it reads, merges and replaces. A process that holds it far longer than a
// write takes (stopped, say) is not waited for: the check before the replacement still keeps
// its writes and ours apart.
class TurnLock
{
public:
    // An empty name takes no lock.
    explicit TurnLock(const QByteArray &fileName)
    {
        if (fileName.isEmpty())
            return;
        const QByteArray folder = folderOf(fileName);
        if (makeFolders(folder) != 0)
            return;
        m_fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_fd < 0)
            return;
        for (int waitedMs = 0;; waitedMs += PauseMs) {
            if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0)
                return;
            if (errno != EWOULDBLOCK || waitedMs >= WaitMs)
                break;
            const timespec pause{0, PauseMs * 1000000L};
            ::nanosleep(&pause, nullptr);
        }
        ::close(std::exchange(m_fd, -1));
    }
    [[nodiscard]] bool held() const { return m_fd >= 0; }
    ~TurnLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // and with it the lock
    }
    TurnLock(const TurnLock &) = delete;
    TurnLock &operator=(const TurnLock &) = delete;

private:
    static constexpr int PauseMs = 2;
    static constexpr int WaitMs = 2000;
    int m_fd = -1;
};

// Other programs rewrite the file without any lock; a few tries get past one that rewrites
// it every few milliseconds.
constexpr int UpdateAttempts = 100;

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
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

bool fitsSettingsFile(const QString &value)
{
    return !hasLineBreak(value);
}

qint16 listIndexFromInteger(qint32 value)
{
    return static_cast<qint16>(static_cast<quint16>(static_cast<quint32>(value) & 0xFFFFu));
}

IniFile::IniFile(QByteArray fileName)
    : m_fileName(std::move(fileName))
{
    load();
}

IniFile::IniFile(const QString &path)
    : IniFile(QFile::encodeName(path))
{
}

namespace {

// What reading the settings file gave.
struct FileRead
{
    QByteArray bytes;
    // Why the file cannot be used; nothing when it can, or when there is none.
    Failure problem;
    // Why a write may not create or replace it; nothing when it may.
    Failure unwritable;
    // Which file was read; none when there was none.
    bool existed = false;
    struct stat status = {};
};

QString notRegularFile()
{
    return QCoreApplication::translate("Settings", "not a regular file");
}

QString tooLarge()
{
    return QCoreApplication::translate("Settings", "larger than %1 MiB").arg(IniFile::MaxFileSize >> 20);
}

// A file that is there but cannot be taken in: it is neither read nor written.
FileRead refused(const QString &problem)
{
    FileRead read;
    read.problem = Failure(problem);
    read.unwritable = read.problem;
    return read;
}

// The bytes of an open regular file of `size` bytes. A file that grows while it is read is cut
// off at the limit and refused.
FileRead readOpenFile(int fd, qint64 size)
{
    QByteArray bytes;
    bytes.resize(qsizetype(size) + 1);
    qsizetype filled = 0;
    int failure = 0;
    while (failure == 0) {
        if (filled == bytes.size()) {
            if (bytes.size() > IniFile::MaxFileSize)
                break;
            bytes.resize(qMin<qsizetype>(bytes.size() * 2, IniFile::MaxFileSize + 1));
        }
        const ssize_t n = ::read(fd, bytes.data() + filled, size_t(bytes.size() - filled));
        if (n > 0)
            filled += n;
        else if (n == 0)
            break;
        else if (errno != EINTR)
            failure = errno;
    }
    bytes.truncate(filled);
    if (failure != 0)
        return refused(QString::fromLocal8Bit(std::strerror(failure)));
    if (bytes.size() > IniFile::MaxFileSize)
        return refused(tooLarge());
    FileRead read;
    read.bytes = std::move(bytes);
    return read;
}

FileRead readSettingsFile(const QByteArray &fileName)
{
    // Opening a device can act on it (a serial line's modem lines): look before opening.
    struct stat status = {};
    if (::stat(fileName.constData(), &status) == 0 && !S_ISREG(status.st_mode))
        return refused(notRegularFile());
    // Without blocking, so that a FIFO put in its place meanwhile cannot hold the program.
    const int fd = ::open(fileName.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        // A missing file is no problem: the first write makes it.
        const int error = errno;
        FileRead none;
        if (error != ENOENT)
            none.unwritable = Failure(QString::fromLocal8Bit(std::strerror(error)));
        if (error != ENOENT && error != ENOTDIR)
            none.problem = none.unwritable;
        return none;
    }
    FileRead read;
    if (::fstat(fd, &status) != 0)
        read = refused(QString::fromLocal8Bit(std::strerror(errno)));
    else if (!S_ISREG(status.st_mode))
        read = refused(notRegularFile());
    else if (status.st_size > IniFile::MaxFileSize)
        read = refused(tooLarge());
    else
        read = readOpenFile(fd, status.st_size);
    ::close(fd);
    read.existed = true;
    read.status = status;
    return read;
}

} // namespace

void IniFile::load()
{
    FileRead read = readSettingsFile(m_fileName);
    m_content = std::move(read.bytes);
    m_read = m_content;
    m_existed = read.existed;
    m_status = read.status;
    m_readProblem = read.problem;
    m_unwritable = read.unwritable;
    if (!takeUtf16()) {
        m_readProblem = Failure(QCoreApplication::translate("Settings", "marked as UTF-16 but not valid UTF-16"));
        m_unwritable = m_readProblem;
        m_content.clear();
    }
    m_written = m_content;
}

bool IniFile::takeUtf16()
{
    // UTF-16 is known by its byte-order mark (no UTF-8 text starts with those bytes), which
    // stays as the first character. A file with the mark that is no valid UTF-16 is damaged:
    // read as bytes, it could turn into UTF-16 with the next line added, so it is left alone.
    const bool little = m_content.startsWith("\xFF\xFE");
    if (!little && !m_content.startsWith("\xFE\xFF"))
        return true;
    QStringDecoder decode(little ? QStringConverter::Utf16LE : QStringConverter::Utf16BE,
                          QStringConverter::Flag::Stateless);
    const QString text = decode(QByteArrayView(m_content).sliced(2));
    if (decode.hasError() || m_content.size() % 2 != 0)
        return false;
    m_encoding = little ? Encoding::Utf16LittleEndian : Encoding::Utf16BigEndian;
    m_content = Utf8Mark + text.toUtf8();
    return true;
}

std::optional<QString> IniFile::value(const QString &section, const QString &key) const
{
    const Location found = locate(m_content, section, key);
    if (found.keyLine < 0)
        return std::nullopt;
    return QString::fromUtf8(m_content.constData() + found.key.valueBegin, found.key.valueEnd - found.key.valueBegin);
}

std::optional<QByteArray> IniFile::readBytes(const QString &section, const QString &key) const
{
    const Location found = locate(m_content, section, key);
    if (found.keyLine < 0)
        return std::nullopt;
    return m_content.mid(found.key.valueBegin, found.key.valueEnd - found.key.valueBegin);
}

std::optional<QString> IniFile::storedText(const QString &section, const QString &key, bool wholeField) const
{
    if (!wholeField)
        return value(section, key);
    const Location found = locate(m_content, section, key);
    if (found.keyLine < 0)
        return std::nullopt;
    return QString::fromUtf8(m_content.constData() + found.key.fieldBegin, found.key.fieldEnd - found.key.fieldBegin);
}

QString IniFile::readString(const QString &section, const QString &key, const QString &defaultValue) const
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
    return write(section, key, value, false);
}

bool IniFile::refuse(const QString &problem)
{
    if (!m_problems.contains(problem))
        m_problems.append(problem);
    return false;
}

bool IniFile::write(const QString &section, const QString &key, const QString &value, bool wholeField)
{
    if (m_unwritable)
        return refuse(m_unwritable.text());
    if (!isWritableSection(section) || !isWritableKey(key))
        return refuse(
            QCoreApplication::translate("Settings", "[%1] %2 is no name the file can hold").arg(section, key));
    if (hasLineBreak(value))
        return refuse(QCoreApplication::translate("Settings", "the value of %1 holds a line break").arg(key));

    const Location found = locate(m_content, section, key);
    QByteArray content = m_content;
    if (found.keyLine >= 0) {
        const qsizetype begin = wholeField ? found.key.fieldBegin : found.key.valueBegin;
        const qsizetype end = wholeField ? found.key.fieldEnd : found.key.valueEnd;
        // Bytes read as the value, or as its start, stay exactly as they were: a name that is
        // not UTF-8 would otherwise come back with replacement characters.
        const QByteArray stored = m_content.mid(found.key.valueBegin, found.key.valueEnd - found.key.valueBegin);
        const QString storedText = QString::fromUtf8(stored);
        const QByteArray valueBytes =
            value.startsWith(storedText) ? stored + QStringView(value).mid(storedText.size()).toUtf8() : value.toUtf8();
        content.replace(begin, end - begin, valueBytes);
    } else {
        const QByteArray valueBytes = value.toUtf8();
        const QByteArray eol = lineEndingOf(m_content);
        const QByteArray keyLine = key.toUtf8() + '=' + valueBytes + eol;
        if (found.sectionLine >= 0) {
            // After the section's last key, so blank lines and comments that close the
            // section stay below it.
            const LineSpan &after = found.lines.at(found.lastKeyLine >= 0 ? found.lastKeyLine : found.sectionLine);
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

    m_content = content;
    return true;
}

bool IniFile::writeInteger(const QString &section, const QString &key, qint32 value)
{
    return write(section, key, QString::number(value), true);
}

bool IniFile::writeBool(const QString &section, const QString &key, bool value)
{
    return write(section, key, value ? QStringLiteral("1") : QStringLiteral("0"), true);
}

IniFile::Saved IniFile::save()
{
    if (m_content == m_written)
        return Saved::Done;
    const Saved saved = store(m_content);
    if (saved == Saved::Done)
        m_written = m_content;
    return saved;
}

bool IniFile::stillAsRead(int folderFd, const char *name) const
{
    struct stat status = {};
    if (::fstatat(folderFd, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT && !m_existed;
    const auto sameTime = [](const timespec &a, const timespec &b) {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    // The same file, of the same size, last written when it was read; not the same change time,
    // which the swap that puts the new file in place moves on.
    if (!m_existed || !S_ISREG(status.st_mode) || status.st_dev != m_status.st_dev || status.st_ino != m_status.st_ino
        || status.st_size != m_status.st_size || !sameTime(status.st_mtim, m_status.st_mtim))
        return false;
    // The times tick coarsely: a rewrite in place just after the reading may keep them.
    const int fd = ::openat(folderFd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return errno == EMFILE || errno == ENFILE; // without a descriptor to spare, the look above must do
    const FileRead now = readOpenFile(fd, status.st_size);
    ::close(fd);
    return !now.problem && now.bytes == m_read;
}

IniFile::Saved IniFile::store(const QByteArray &content)
{
    QByteArray bytes = content;
    if (m_encoding != Encoding::Utf8) {
        const bool little = m_encoding == Encoding::Utf16LittleEndian;
        QStringEncoder encode(little ? QStringConverter::Utf16LE : QStringConverter::Utf16BE,
                              QStringConverter::Flag::Stateless);
        bytes = QByteArray(little ? "\xFF\xFE" : "\xFE\xFF")
            + QByteArray(encode(QString::fromUtf8(QByteArrayView(content).sliced(Utf8Mark.size()))));
    }
    const int error =
        replaceFile(m_fileName, bytes, [this](int folderFd, const char *name) { return stillAsRead(folderFd, name); });
    if (error == 0)
        return Saved::Done;
    if (error == EAGAIN)
        return Saved::Changed;
    m_saveError = error;
    m_problems.append(systemReason(error));
    return Saved::Failed;
}

IniFile::Update IniFile::update(const QByteArray &fileName, const std::function<void(IniFile &)> &edit)
{
    std::optional<TurnLock> turn(std::in_place, fileName);
    for (int attempt = 0; attempt < UpdateAttempts; ++attempt) {
        IniFile ini(fileName);
        edit(ini);
        const Saved saved = ini.save();
        // Under a tight limit of descriptors the lock's own one may be what the write lacks:
        // the write matters more than taking turns.
        if (saved == Saved::Failed && (ini.m_saveError == EMFILE || ini.m_saveError == ENFILE) && turn->held()) {
            turn.reset();
            turn.emplace(QByteArray());
            continue;
        }
        if (saved != Saved::Changed)
            return {saved == Saved::Done, ini.problems()};
    }
    return {false, {QCoreApplication::translate("Settings", "another program kept changing it meanwhile")}};
}
