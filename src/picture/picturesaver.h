// SPDX-License-Identifier: MIT
// What follows a completed picture that is saved automatically: its name, given in the order
// pictures complete (AutoSaveNamer); its file, written in place or by the save pool; and its
// outcome, handed back in picture order. The window and the capture tool hand it their
// completed pictures and hear of each outcome through the callback they give with it.
#pragma once

#include "autosave.h"
#include "savepool.h"

#include <QStringList>

#include <deque>
#include <functional>
#include <memory>

class PictureSaver
{
public:
    enum class Writing {
        // In the call that hands the picture over: the outcome is told before it returns.
        InPlace,
        // By the save pool; handing a picture over waits while every copy of the pool is taken.
        Pool,
        // The same, but a picture that finds every copy taken waits in a copy of its own, so
        // that the caller never waits for a slow disk.
        PoolNeverWaits,
    };
    using Settled = std::function<void(const SaveResult &)>;

    explicit PictureSaver(Writing writing);
    ~PictureSaver();
    PictureSaver(const PictureSaver &) = delete;
    PictureSaver &operator=(const PictureSaver &) = delete;

    // The names' clock and format can be set here.
    [[nodiscard]] AutoSaveNamer &namer() { return m_namer; }
    [[nodiscard]] Writing writing() const { return m_writing; }

    // Saves the picture now in `frame` under the next automatic name in `folderText` (the name
    // is appended to it directly). `settled` hears of the outcome once the pictures handed over
    // before have been told of theirs: from the event loop, unless written in place.
    void save(const FrameStore &frame, const QString &folderText, Settled settled);
    // Saves handed over whose outcome has not been told yet.
    [[nodiscard]] qsizetype underWay() const { return qsizetype(m_underWay.size()); }
    // Waits for every save under way and tells each outcome.
    void settleAll();
    // Waits up to `waitMs` for saves about to end; those still under way then are given up:
    // their outcomes are never told and their threads are left to the end of the process.
    // Returns the paths they were to take, oldest first. Nothing may be saved after it.
    [[nodiscard]] QStringList abandon(int waitMs);

private:
    struct Waiting
    {
        AutoSaveName name;
        std::unique_ptr<FrameStore> frame;
        Settled settled;
    };

    void queue(const AutoSaveName &name, const FrameStore &frame, Settled settled);

    const Writing m_writing;
    AutoSaveNamer m_namer;
    std::unique_ptr<SavePool> m_pool;
    // Saves waiting for room in the pool, in order.
    std::deque<Waiting> m_waiting;
    // The paths of the saves handed over and not yet told, oldest first.
    std::deque<QString> m_underWay;
};
