// SPDX-License-Identifier: MIT
#include "picturesaver.h"

#include <QElapsedTimer>
#include <QThread>

#include <cstring>

namespace {
// Saves in the pool at once (each holds a copy of the picture).
constexpr int PoolWorkers = 2;
constexpr int PoolFrames = 4;
} // namespace

PictureSaver::PictureSaver(Writing writing)
    : m_writing(writing)
{
    if (m_writing != Writing::InPlace)
        m_pool = std::make_unique<SavePool>(PoolWorkers, PoolFrames);
}

PictureSaver::~PictureSaver() = default;

void PictureSaver::save(const FrameStore &frame, const QString &folderText, Settled settled)
{
    const AutoSaveName name = m_namer.nextName(folderText);
    m_underWay.push_back(name.path(name.variant));
    if (m_writing == Writing::InPlace) {
        const SaveResult result = AutoSaveNamer::save(name, frame);
        m_namer.settle(name, result);
        m_underWay.pop_front();
        settled(result);
        return;
    }
    // The pool waits for a free copy when all are taken; a slow disk must not stop the window.
    if (m_writing == Writing::PoolNeverWaits && (m_underWay.size() > size_t(PoolFrames) || !m_waiting.empty())) {
        auto copy = std::make_unique<FrameStore>();
        if (frame.isAllocated() && copy->allocate()) {
            std::memcpy(copy->data(), frame.data(), FrameStoreBytes);
            m_waiting.push_back({name, std::move(copy), std::move(settled)});
            return;
        }
    }
    queue(name, frame, std::move(settled));
}

void PictureSaver::queue(const AutoSaveName &name, const FrameStore &frame, Settled settled)
{
    m_pool->queue(name, frame, [this, name, settled = std::move(settled)](const SaveResult &result) {
        m_namer.settle(name, result);
        if (!m_underWay.empty())
            m_underWay.pop_front();
        settled(result);
        if (!m_waiting.empty()) {
            Waiting next = std::move(m_waiting.front());
            m_waiting.pop_front();
            queue(next.name, *next.frame, std::move(next.settled));
        }
    });
}

void PictureSaver::settleAll()
{
    // Saves handed to the pool as others end are waited for as well.
    if (m_pool)
        m_pool->settleAll();
}

QStringList PictureSaver::abandon(int waitMs)
{
    if (!m_pool)
        return {};
    // A save about to end is still waited for; one that hangs (a drive gone, a share that does
    // not answer) is not.
    QElapsedTimer waited;
    waited.start();
    while (!m_underWay.empty() && waited.elapsed() < waitMs) {
        m_pool->settleFinished();
        if (!m_underWay.empty())
            QThread::msleep(10);
    }
    if (m_underWay.empty())
        return {};
    QStringList given;
    for (const QString &path : m_underWay)
        given << path;
    m_underWay.clear();
    m_waiting.clear();
    // Threads held by the file system cannot be joined: the process ends around them.
    (void)m_pool.release();
    return given;
}
