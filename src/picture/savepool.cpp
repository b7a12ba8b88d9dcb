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
// Writes `name` as AutoSaveNamer::save does, or reports it not saved where memory ran out.
SaveResult saveOrReport(const AutoSaveName &name, const FrameStore &frame, AutoSaveTurn *turn)
{
    try {
        return AutoSaveNamer::save(name, frame, turn);
    } catch (const std::bad_alloc &) {
    }
    SaveResult failed;
    failed.stage = SaveResult::Stage::NoMemory;
    return failed;
}

// Every earlier save has been put in place; this one goes straight to its file, or fails.
SaveResult saveWithoutPool(const AutoSaveName &name, const FrameStore &frame)
{
    return saveOrReport(name, frame, nullptr);
}
} // namespace

// One save's place in the order files are put in place. A save that ends before taking its
// turn (out of memory on the way) still passes it on.
class SavePool::Placing : public AutoSaveTurn
{
public:
    Placing(SavePool &pool, const Job &job)
        : m_pool(pool)
        , m_job(job)
    {
    }
    ~Placing() override
    {
        if (m_taken)
            return;
        (void)m_pool.beginPlacing(m_job.number, m_job.name);
        m_pool.endPlacing(m_job.name, 0);
    }
    Placing(const Placing &) = delete;
    Placing &operator=(const Placing &) = delete;

    int begin(const AutoSaveName &name) override
    {
        m_taken = true;
        return m_pool.beginPlacing(m_job.number, name);
    }
    void end(const AutoSaveName &name, int variant) override { m_pool.endPlacing(name, variant); }

private:
    SavePool &m_pool;
    const Job &m_job;
    bool m_taken = false;
};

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

void SavePool::startWorkers()
{
    // Under an address-space or thread limit a thread may not start: the saves are then
    // written by the threads there are, or by the queueing one.
    try {
        while (int(m_workers.size()) < m_workerCount)
            m_workers.emplace_back([this] { work(); });
    } catch (const std::exception &) {
    }
}

SaveResult SavePool::write(const Job &job, const FrameStore &frame)
{
    Placing turn(*this, job);
    return saveOrReport(job.name, frame, &turn);
}

void SavePool::queue(const AutoSaveName &name, const FrameStore &frame, Settled settled)
{
    std::shared_ptr<Job> job;
    try {
        job = std::make_shared<Job>();
        job->name = name;
        job->settled = std::move(settled);
    } catch (const std::bad_alloc &) {
        // Nothing held here can be given back but the saves under way: wait for them, then
        // write without a job of our own, or say that it could not be done.
        settleAll();
        settled(saveWithoutPool(name, frame));
        return;
    }
    std::unique_lock lock(m_mutex);
    startWorkers();
    int slot = -1;
    if (!m_workers.empty()) {
        if (m_freeFrames.empty()) {
            ++m_receiverWaiting;
            m_jobEnded.wait(lock, [this] { return !m_freeFrames.empty(); });
            --m_receiverWaiting;
        }
        slot = m_freeFrames.back();
        m_freeFrames.pop_back();
    }
    job->number = m_queued++;
    try {
        m_inOrder.push_back(job);
    } catch (const std::bad_alloc &) {
        if (slot >= 0)
            m_freeFrames.push_back(slot);
        --m_queued;
        lock.unlock();
        settleAll();
        job->settled(saveWithoutPool(name, frame));
        return;
    }
    lock.unlock();

    // The slot is ours alone until the job is queued. Where no copy can be had, the picture
    // is written from the frame itself before the next one is received into it.
    bool copied = false;
    if (slot >= 0) {
        FrameStore &copy = m_frames[size_t(slot)];
        copied = frame.isAllocated() && (copy.isAllocated() || copy.allocate());
        if (copied)
            copyPastCache(copy.data(), frame.data(), FrameStoreBytes);
    }
    if (copied) {
        lock.lock();
        job->frame = slot;
        bool wake = false;
        try {
            m_toWrite.push_back(job);
            wake = m_idleWorkers > 0;
        } catch (const std::bad_alloc &) {
            copied = false;
            job->frame = -1;
        }
        lock.unlock();
        if (copied) {
            if (wake)
                m_workToDo.notify_one();
            return;
        }
    }
    SaveResult result = write(*job, frame);
    lock.lock();
    job->result = std::move(result);
    if (slot >= 0)
        m_freeFrames.push_back(slot);
    job->done = true;
    postSettle();
}

void SavePool::postSettle()
{
    if (m_settlePosted)
        return;
    // Under a tight memory limit the event may not be made; settleAll() still hands the
    // result back, and the next save that ends tries again.
    try {
        QMetaObject::invokeMethod(
            this, [this] { settleFinished(); }, Qt::QueuedConnection);
        m_settlePosted = true;
    } catch (const std::bad_alloc &) {
    }
}

int SavePool::beginPlacing(quint64 number, const AutoSaveName &name)
{
    std::unique_lock lock(m_mutex);
    m_turnPassed.wait(lock, [this, number] { return m_placing == number; });
    const bool sameName = name.name == m_lastPlaced.name && name.folderText == m_lastPlaced.folderText
        && name.format == m_lastPlaced.format;
    return sameName ? m_lastVariant + 1 : 1;
}

void SavePool::endPlacing(const AutoSaveName &name, int variant)
{
    {
        const std::lock_guard lock(m_mutex);
        if (variant > 0) {
            m_lastPlaced = name;
            m_lastVariant = variant;
        }
        ++m_placing;
    }
    m_turnPassed.notify_all();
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
        SaveResult result = write(*job, m_frames[size_t(job->frame)]);
        lock.lock();
        job->result = std::move(result);
        job->done = true;
        m_freeFrames.push_back(job->frame);
        if (m_receiverWaiting > 0)
            m_jobEnded.notify_all();
        postSettle();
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
