// SPDX-License-Identifier: MIT
#include "autosave.h"

#include "atomicfile.h"

namespace {
// Far beyond any folder's pictures of one second; only ends a hopeless search.
constexpr int MaxVariant = 100000;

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
    const QString extension = format == PictureFormat::Png ? QStringLiteral(".PNG") : QStringLiteral(".BMP");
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

AutoSaveResult AutoSaveNamer::save(const AutoSaveName &name, const FrameStore &frame)
{
    AutoSaveResult result;
    result.path = name.path(name.variant);
    AtomicFile file(result.path, AtomicFile::Mode::CreateOnly);
    const bool opened = file.open();
    result.failure = writePicture(file, opened, frame, name.format);
    if (!result.failure.isEmpty()) {
        result.error = file.error();
        return result;
    }
    // The link that puts the file in place fails on a name that exists, so no look beforehand
    // can be overtaken by another process.
    for (int variant = qMax(1, name.variant); variant <= MaxVariant; ++variant) {
        result.path = name.path(variant);
        switch (file.commit(result.path)) {
        case AtomicFile::Commit::Done:
            result.variant = variant;
            return result;
        case AtomicFile::Commit::NameTaken:
            continue;
        case AtomicFile::Commit::Failed:
            break;
        }
        break;
    }
    result.error = file.error();
    result.failure = QStringLiteral("save error!!-1");
    return result;
}

void AutoSaveNamer::settle(const AutoSaveName &name, const AutoSaveResult &result)
{
    if (!isLast(name))
        return;
    if (result.variant > 0)
        m_nextVariant = qMax(m_nextVariant, result.variant + 1);
    else if (m_nextVariant == name.variant + 1)
        m_nextVariant = name.variant;
}

AutoSaveResult AutoSaveNamer::saveNow(const QString &folderText, const FrameStore &frame)
{
    const AutoSaveName name = nextName(folderText);
    const AutoSaveResult result = save(name, frame);
    settle(name, result);
    return result;
}
