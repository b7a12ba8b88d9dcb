// SPDX-License-Identifier: MIT
#include "savepool.h"

#include <QMetaObject>

#include <csignal>
#include <cstring>
#include <pthread.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
// The copy is read by a worker on another core: written past this core's cache, it reaches
// the worker from memory instead of line by line out of this core's cache, which can cost the
// worker as much as writing the file.
void copyPastCache(quint8 *to, const quint8 *from, size_t count)
{
#if defined(__SSE2__)
    size_t head = (16 - (reinterpret_cast<quintptr>(to) & 15)) & 15;
    head = qMin(head, count);
    std::memcpy(to, from, head);
    size_t done = head;
    for (; done + 64 <= count; done += 64) {
        const auto *source = reinterpret_cast<const __m128i *>(from + done);
        auto *target = reinterpret_cast<__m128i *>(to + done);
        const __m128i a = _mm_loadu_si128(source);
        const __m128i b = _mm_loadu_si128(source + 1);
        const __m128i c = _mm_loadu_si128(source + 2);
        const __m128i d = _mm_loadu_si128(source + 3);
        _mm_stream_si128(target, a);
        _mm_stream_si128(target + 1, b);
        _mm_stream_si128(target + 2, c);
        _mm_stream_si128(target + 3, d);
    }
    std::memcpy(to + done, from + done, count - done);
    _mm_sfence(); // the worker sees the copy once the job is queued
#else
    std::memcpy(to, from, count);
#endif
}
} // namespace

SavePool::SavePool(int workers, int frames, QObject *parent)
    : QObject(parent)
    , m_workerCount(qMax(1, workers))
    , m_frameCount(qMax(1, frames))
    , m_frames(size_t(m_frameCount)) // never resized: workers hold on to their frame
{
    for (int i = m_frameCount - 1; i >= 0; --i)
        m_freeFrames.push_back(i);
}

SavePool::~SavePool()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_workToDo.notify_all();
    for (std::thread &worker : m_workers)
        worker.join();
}

void SavePool::queue(const AutoSaveName &name, const FrameStore &frame, Settled settled)
{
    auto job = std::make_shared<Job>();
    job->name = name;
    job->settled = std::move(settled);
    std::unique_lock lock(m_mutex);
    while (int(m_workers.size()) < m_workerCount)
        m_workers.emplace_back([this] { work(); });
    if (m_freeFrames.empty()) {
        ++m_receiverWaiting;
        m_jobEnded.wait(lock, [this] { return !m_freeFrames.empty(); });
        --m_receiverWaiting;
    }
    const int slot = m_freeFrames.back();
    m_freeFrames.pop_back();
    lock.unlock();

    // The slot is ours alone until the job is queued.
    FrameStore &copy = m_frames[size_t(slot)];
    const bool copied = frame.isAllocated() && (copy.isAllocated() || copy.allocate());
    if (copied)
        copyPastCache(copy.data(), frame.data(), FrameStoreBytes);
    else
        job->result = AutoSaveNamer::save(name, frame); // fails at once, or writes without a copy

    lock.lock();
    m_inOrder.push_back(job);
    if (copied) {
        job->frame = slot;
        m_toWrite.push_back(job);
        const bool wake = m_idleWorkers > 0;
        lock.unlock();
        if (wake)
            m_workToDo.notify_one();
        return;
    }
    m_freeFrames.push_back(slot);
    job->done = true;
    if (!m_settlePosted) {
        m_settlePosted = true;
        QMetaObject::invokeMethod(
            this, [this] { settleFinished(); }, Qt::QueuedConnection);
    }
}

void SavePool::work()
{
    // The program's stop signals are taken up by the receiving thread.
    sigset_t stops;
    sigemptyset(&stops);
    for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaddset(&stops, number);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);

    std::unique_lock lock(m_mutex);
    for (;;) {
        // A save queued before the end is still written.
        ++m_idleWorkers;
        m_workToDo.wait(lock, [this] { return m_stopping || !m_toWrite.empty(); });
        --m_idleWorkers;
        if (m_toWrite.empty())
            return;
        const std::shared_ptr<Job> job = m_toWrite.front();
        m_toWrite.pop_front();
        lock.unlock();
        AutoSaveResult result = AutoSaveNamer::save(job->name, m_frames[size_t(job->frame)]);
        lock.lock();
        job->result = std::move(result);
        job->done = true;
        m_freeFrames.push_back(job->frame);
        if (m_receiverWaiting > 0)
            m_jobEnded.notify_all();
        if (!m_settlePosted) {
            m_settlePosted = true;
            QMetaObject::invokeMethod(
                this, [this] { settleFinished(); }, Qt::QueuedConnection);
        }
    }
}

void SavePool::settleFinished()
{
    std::unique_lock lock(m_mutex);
    m_settlePosted = false;
    settle(lock, false);
}

void SavePool::settleAll()
{
    std::unique_lock lock(m_mutex);
    settle(lock, true);
}

void SavePool::settle(std::unique_lock<std::mutex> &lock, bool waitForEach)
{
    // A result's handler that settles again would hand results back out of order.
    if (m_settling)
        return;
    m_settling = true;
    while (!m_inOrder.empty()) {
        const std::shared_ptr<Job> job = m_inOrder.front();
        if (!job->done) {
            if (!waitForEach)
                break;
            ++m_receiverWaiting;
            m_jobEnded.wait(lock, [&job] { return job->done; });
            --m_receiverWaiting;
        }
        m_inOrder.pop_front();
        lock.unlock();
        job->settled(job->result);
        lock.lock();
    }
    m_settling = false;
}
