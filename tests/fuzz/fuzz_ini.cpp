// SPDX-License-Identifier: MIT
// Arbitrary settings-file text: reading never crashes, and writing the four settings back
// keeps every other line byte for byte (only the lines of those keys may change, and only
// key lines, section headers and blank lines may be added), in the file's own encoding and
// line ends.
#include "settings/settings.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <cstdlib>
#include <optional>
#include <vector>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// Carriage returns alone end the lines of a file that has no line feed at all.
char lineBreakOf(const QByteArray &text)
{
    return !text.contains('\n') && text.contains('\r') ? '\r' : '\n';
}

// A UTF-16 file (byte-order mark, whole valid code units) as UTF-8 text; nothing when the
// bytes are not such a file.
std::optional<QByteArray> fromUtf16(const QByteArray &bytes)
{
    const bool little = bytes.startsWith("\xFF\xFE");
    if ((!little && !bytes.startsWith("\xFE\xFF")) || bytes.size() % 2 != 0)
        return std::nullopt;
    QStringDecoder decode(little ? QStringConverter::Utf16LE : QStringConverter::Utf16BE,
                          QStringConverter::Flag::Stateless);
    const QString text = decode(QByteArrayView(bytes).sliced(2));
    if (decode.hasError())
        return std::nullopt;
    return text.toUtf8();
}

bool isSettingsKeyLine(const QByteArray &line)
{
    const int equals = line.indexOf('=');
    if (equals < 0)
        return false;
    QByteArray key = line.left(equals).trimmed().toLower();
    // The reader decodes names as UTF-8, which drops a byte-order mark in front of one.
    if (key.startsWith("\xef\xbb\xbf"))
        key = key.mid(3).trimmed();
    return key == "savedir" || key == "portidx" || key == "baudrateidx" || key == "autosave";
}

bool isAddedLine(const QByteArray &line)
{
    const QByteArray trimmed = line.trimmed();
    return trimmed.isEmpty() || isSettingsKeyLine(line) || trimmed == "[File]" || trimmed == "[Serial]"
        || trimmed == "[Flags]";
}

// Length table of the longest common subsequence, to pair the lines that were kept. A last
// line without a line ending may gain the file's ending when something is appended after it.
void checkKept(const QList<QByteArray> &before, const QList<QByteArray> &after, bool lastLineOpen)
{
    const qsizetype n = before.size(), m = after.size();
    auto same = [&](qsizetype i, qsizetype j) {
        return before[i] == after[j] || (lastLineOpen && i == n - 1 && before[i] + '\r' == after[j]);
    };
    std::vector<int> table(size_t((n + 1) * (m + 1)), 0);
    auto at = [&](qsizetype i, qsizetype j) -> int & { return table[size_t(i * (m + 1) + j)]; };
    for (qsizetype i = n - 1; i >= 0; --i)
        for (qsizetype j = m - 1; j >= 0; --j)
            at(i, j) = same(i, j) ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
    qsizetype i = 0, j = 0, replaced = 0;
    while (i < n || j < m) {
        if (i < n && j < m && same(i, j) && at(i, j) == at(i + 1, j + 1) + 1) {
            ++i, ++j;
        } else if (i < n && (j == m || at(i + 1, j) >= at(i, j + 1))) {
            // A line of the original that is gone must be one of the settings' own key lines.
            check(isSettingsKeyLine(before[i]));
            ++replaced;
            ++i;
        } else {
            check(isAddedLine(after[j]));
            ++j;
        }
    }
    check(replaced <= 4);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("LUMIDEX.INI"));
    const QByteArray original(reinterpret_cast<const char *>(data), qsizetype(size));
    {
        QFile file(path);
        check(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        check(file.write(original) == original.size());
    }

    const SettingsFile settings(path);
    const SettingsValues values = settings.LoadSettings();
    (void)settings.LoadPortMap();
    if (settings.SaveSettings(values))
        return 0; // refused (a value the format cannot hold); the file must be untouched
    QFile file(path);
    check(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    // A byte-order mark belongs to no line: it stays first, and the lines after it are compared.
    // A UTF-16 file stays UTF-16, with the same mark, and is compared as text.
    QByteArray before = original;
    QByteArray after = written;
    // Only a valid UTF-16 file gets here with its mark: other bytes after one are refused.
    check((!original.startsWith("\xFF\xFE") && !original.startsWith("\xFE\xFF")) || fromUtf16(original));
    if (const std::optional<QByteArray> text = fromUtf16(original)) {
        check(written.left(2) == original.left(2));
        const std::optional<QByteArray> writtenText = fromUtf16(written);
        check(writtenText.has_value());
        before = *text;
        after = *writtenText;
    } else if (before.startsWith("\xEF\xBB\xBF")) {
        check(after.startsWith("\xEF\xBB\xBF"));
        before.remove(0, 3);
        after.remove(0, 3);
    }
    const char lineBreak = lineBreakOf(before);
    check(lineBreakOf(after) == lineBreak || !before.contains(lineBreak));
    checkKept(before.split(lineBreak), after.split(lineBreak),
              lineBreak == '\n' && !before.isEmpty() && !before.endsWith('\n'));
    check(settings.LoadSettings() == values);
    return 0;
}
