// SPDX-License-Identifier: MIT
// Automatic saving, from a completed picture to its file:
// 1. PictureSaver::save takes the picture's name from the clock (AutoSaveNamer, in the order
//    pictures complete) and queues a copy of the picture;
// 2. one worker thread writes the queued pictures one after another, each under its name or,
//    where a file of that name exists, the next free "NAME_2", "NAME_3", ... (never replacing
//    anything): one writer keeps the files in picture order without any turn-taking;
// 3. the outcomes come back on the thread that saves, in picture order, from its event loop.
// The queue holds a few copies at most, so memory stays bounded however fast pictures come.
// Short of a thread or of memory, a picture is written on the saving thread instead, and where
// even that cannot be done it is reported as not saved: saving never ends the program.
#pragma once

#include "bitmapfile.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>

struct AutoSaveName
{
    QString folderText; // the save folder text; the name is appended to it directly
    QString name;       // the 8-character automatic name
    PictureFormat format = PictureFormat::Bmp;
    int variant = 1; // the first variant to try: 1 is the plain name, n > 1 is "NAME_n"

    [[nodiscard]] QString path(int variant) const;
};

// The 8-character automatic name: year mod 10, month, day and hour as digits of
// "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ", then minutes and seconds as two digits each.
[[nodiscard]] QString MakeAutoName(const QDateTime &now);

class AutoSaveNamer
{
public:
    using Clock = std::function<QDateTime()>;

    AutoSaveNamer();
    void setClock(Clock clock);
    void setFormat(PictureFormat format) { m_format = format; }
    [[nodiscard]] PictureFormat format() const { return m_format; }

    // Step one, in the order pictures complete: the name for the picture completing now. Costs
    // one reading of the clock; it never looks at the folder.
    [[nodiscard]] AutoSaveName nextName(const QString &folderText);
    // Step two, anywhere: writes the picture under that name or, where a file of that name
    // exists (also one another process made a moment ago), under the next free variant, from
    // `floor` on at least. Never replaces anything, and touches nothing of the namer. Where
    // names are taken it goes on after the highest variant taken instead of trying each.
    // `synced`: the file's data, then its name in the folder, are on the disk when it returns.
    [[nodiscard]] static SaveResult save(const AutoSaveName &name, const FrameStore &frame, int floor = 1,
                                         bool synced = false);
    // The highest variant of `name` present in its folder (1 for the plain name); 0 for none.
    [[nodiscard]] static int highestTakenVariant(const AutoSaveName &name);
    static constexpr int MaxVariant = AutoNameMaxVariant;
    // Step three, back in order: the outcome, so that later names start past the taken ones
    // and a name whose save failed goes to the next picture.
    void settle(const AutoSaveName &name, const SaveResult &result);

    // The three steps at once.
    [[nodiscard]] SaveResult saveNow(const QString &folderText, const FrameStore &frame);

private:
    [[nodiscard]] bool isLast(const AutoSaveName &name) const;

    Clock m_clock;
    PictureFormat m_format = PictureFormat::Bmp;
    // The last name handed out and the variant the next picture of that name starts from.
    AutoSaveName m_last;
    int m_nextVariant = 1;
};

class PictureSaver : public QObject
{
public:
    enum class Writing {
        // Handing a picture over waits while every copy of the queue is taken (a replay that
        // reads faster than the disk writes).
        WaitsForRoom,
        // A picture that finds every copy taken is queued in a copy of its own, so that the
        // caller never waits for a slow disk (the window).
        NeverWaits,
    };
    using Settled = std::function<void(const SaveResult &)>;

    explicit PictureSaver(Writing writing = Writing::WaitsForRoom);
    // Writes every picture still queued; outcomes not told by then are dropped.
    ~PictureSaver() override;
    PictureSaver(const PictureSaver &) = delete;
    PictureSaver &operator=(const PictureSaver &) = delete;

    // The names' clock and format can be set here.
    [[nodiscard]] AutoSaveNamer &namer() { return m_namer; }
    // On: before a picture is told saved, its data and then its name are on the disk, so that
    // it survives a power cut (a picture from a device cannot be sent again). Off by default.
    void setSynced(bool synced) { m_synced = synced; }

    // Saves the picture now in `frame` under the next automatic name in `folderText` (the name
    // is appended to it directly). `settled` hears of the outcome from the event loop, once the
    // pictures handed over before have been told of theirs.
    void save(const FrameStore &frame, const QString &folderText, Settled settled);
    // Saves handed over whose outcome has not been told yet.
    [[nodiscard]] qsizetype underWay() const { return qsizetype(m_underWay.size()); }
    // Tells the outcomes of the saves that have ended, oldest first, up to the first one still
    // under way.
    void settleFinished();
    // Waits for every save under way and tells each outcome.
    void settleAll();
    // Waits up to `waitMs` for saves about to end; those still under way then are given up:
    // their outcomes are never told and the worker is left to the end of the process. Returns
    // the paths they were to take, oldest first. Nothing may be saved after it.
    [[nodiscard]] QStringList abandon(int waitMs);

private:
    struct Job;
    class Queue;

    void settle(bool waitForEach);
    void postSettle();

    AutoSaveNamer m_namer;
    bool m_synced = false;
    std::unique_ptr<Queue> m_queue; // shared with the worker
    // Handed over and not yet told, oldest first.
    std::deque<std::shared_ptr<Job>> m_underWay;
    bool m_settling = false;
    std::atomic<bool> m_settlePosted = false;
};
