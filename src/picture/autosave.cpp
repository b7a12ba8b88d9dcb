// SPDX-License-Identifier: MIT
#include "autosave.h"

#include "system/atomicfile.h"

#include <QFile>

#include <dirent.h>

namespace {
// Another process may take the name found free before we link ours in; each time the folder is
// looked at again. Only a folder filling faster than we look ends the search this way.
constexpr int TakenAttempts = 64;

QString extensionOf(PictureFormat format)
{
    return format == PictureFormat::Png ? QStringLiteral(".PNG") : QStringLiteral(".BMP");
}

// Puts the turn back however the save ends.
class TurnHeld
{
public:
    TurnHeld(AutoSaveTurn *turn, const AutoSaveName &name)
        : m_turn(turn)
        , m_name(name)
        , m_floor(turn ? turn->begin(name) : 1)
    {
    }
    ~TurnHeld()
    {
        if (m_turn)
            m_turn->end(m_name, m_variant);
    }
    TurnHeld(const TurnHeld &) = delete;
    TurnHeld &operator=(const TurnHeld &) = delete;

    [[nodiscard]] int floor() const { return m_floor; }
    void placed(int variant) { m_variant = variant; }

private:
    AutoSaveTurn *m_turn;
    const AutoSaveName &m_name;
    int m_floor;
    int m_variant = 0;
};

// The local time, to the second. Turning the clock into local time looks the time zone up
// (a look at /etc/localtime each time); pictures completing within one second share one
// look-up, so a replay pays it once a second, not once a picture.
class LocalSecondClock
{
public:
    QDateTime operator()()
    {
        const qint64 second = QDateTime::currentSecsSinceEpoch();
        if (second != m_second || !m_time.isValid()) {
            m_second = second;
            m_time = QDateTime::fromSecsSinceEpoch(second);
        }
        return m_time;
    }

private:
    qint64 m_second = 0;
    QDateTime m_time;
};
} // namespace

QString AutoSaveName::path(int variant) const
{
    const QString extension = extensionOf(format);
    if (variant <= 1)
        return folderText + name + extension;
    return folderText + name + QLatin1Char('_') + QString::number(variant) + extension;
}

AutoSaveNamer::AutoSaveNamer()
    : m_clock(LocalSecondClock())
{
}

void AutoSaveNamer::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

bool AutoSaveNamer::isLast(const AutoSaveName &name) const
{
    return name.name == m_last.name && name.folderText == m_last.folderText && name.format == m_last.format;
}

AutoSaveName AutoSaveNamer::nextName(const QString &folderText)
{
    AutoSaveName name{folderText, MakeAutoName(m_clock()), m_format, 1};
    // Many pictures within one second (a replayed recording) start where the last one ended
    // instead of trying every taken variant again.
    if (isLast(name))
        name.variant = m_nextVariant;
    m_last = name;
    m_nextVariant = name.variant + 1;
    return name;
}

SaveResult AutoSaveNamer::save(const AutoSaveName &name, const FrameStore &frame, AutoSaveTurn *turn)
{
    const auto noneLeft = [](SaveResult result) {
        result.stage = SaveResult::Stage::NoFreeName;
        result.error = 0;
        return result;
    };
    SaveResult result;
    result.path = name.path(name.variant);
    if (name.variant > MaxVariant) {
        const TurnHeld held(turn, name);
        return noneLeft(result);
    }
    AtomicFile file(result.path, AtomicFile::Mode::CreateOnly);
    const bool opened = file.open();
    const QString first = result.path;
    result = writePicture(file, opened, frame, name.format);
    result.path = first;
    TurnHeld held(turn, name);
    if (!result.saved())
        return result;
    // The link that puts the file in place fails on a name that exists, so no look beforehand
    // can be overtaken by another process. A taken name sends the search past the highest
    // variant in the folder: a frozen clock may have left thousands.
    int variant = qMax(qMax(1, name.variant), held.floor());
    for (int attempt = 0; attempt < TakenAttempts && variant <= MaxVariant; ++attempt) {
        result.path = name.path(variant);
        switch (file.commit(result.path)) {
        case AtomicFile::Commit::Done:
            result.variant = variant;
            held.placed(variant);
            return result;
        case AtomicFile::Commit::NameTaken:
            variant = qMax(variant + 1, highestTakenVariant(name) + 1);
            continue;
        case AtomicFile::Commit::Failed:
            result.stage = SaveResult::Stage::Place;
            result.error = file.error();
            return result;
        }
    }
    if (variant > MaxVariant)
        return noneLeft(result);
    result.stage = SaveResult::Stage::Place;
    result.error = file.error();
    return result;
}

int AutoSaveNamer::highestTakenVariant(const AutoSaveName &name)
{
    const QByteArray folder = name.folderText.isEmpty() ? QByteArray(".") : QFile::encodeName(name.folderText);
    DIR *entries = ::opendir(folder.constData());
    if (!entries)
        return 0;
    const QByteArray stem = QFile::encodeName(name.name);
    const QByteArray extension = extensionOf(name.format).toLatin1();
    int highest = 0;
    while (const dirent *entry = ::readdir(entries)) {
        const QByteArrayView file(entry->d_name);
        if (!file.startsWith(stem) || !file.endsWith(extension))
            continue;
        const QByteArrayView middle = file.sliced(stem.size(), file.size() - stem.size() - extension.size());
        if (middle.isEmpty()) {
            highest = qMax(highest, 1);
            continue;
        }
        if (middle.size() < 2 || middle.front() != '_' || middle.at(1) == '0')
            continue;
        bool ok = false;
        const int variant = middle.sliced(1).toInt(&ok);
        if (ok && variant > 1)
            highest = qMax(highest, variant);
    }
    ::closedir(entries);
    return highest;
}

void AutoSaveNamer::settle(const AutoSaveName &name, const SaveResult &result)
{
    if (!isLast(name))
        return;
    // Later saves of the name start past the variant taken, or past the last one when none
    // was left; a save that failed otherwise leaves its variant to the next picture.
    if (result.saved())
        m_nextVariant = qMax(m_nextVariant, result.variant + 1);
    else if (result.stage == SaveResult::Stage::NoFreeName)
        m_nextVariant = qMax(m_nextVariant, MaxVariant + 1);
    else if (m_nextVariant == name.variant + 1)
        m_nextVariant = name.variant;
}

SaveResult AutoSaveNamer::saveNow(const QString &folderText, const FrameStore &frame)
{
    const AutoSaveName name = nextName(folderText);
    const SaveResult result = save(name, frame);
    settle(name, result);
    return result;
}

QString MakeAutoName(const QDateTime &now)
{
    static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const QDate date = now.date();
    const QTime time = now.time();
    const char name[8] = {digits[date.year() % 10],
                          digits[date.month()],
                          digits[date.day()],
                          digits[time.hour()],
                          char('0' + time.minute() / 10),
                          char('0' + time.minute() % 10),
                          char('0' + time.second() / 10),
                          char('0' + time.second() % 10)};
    return QString::fromLatin1(name, 8);
}
