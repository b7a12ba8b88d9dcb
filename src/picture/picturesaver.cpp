// SPDX-License-Identifier: MIT
#include "picturesaver.h"

#include "system/atomicfile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <condition_variable>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <vector>

namespace {
// Another process may take the name found free before we link ours in; each time the folder is
// looked at again. Only a folder filling faster than we look ends the search this way.
constexpr int TakenAttempts = 64;

QString extensionOf(PictureFormat format)
{
    return format == PictureFormat::Png ? QStringLiteral(".PNG") : QStringLiteral(".BMP");
}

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

SaveResult AutoSaveNamer::save(const AutoSaveName &name, const FrameStore &frame, int floor, bool synced)
{
    SaveResult result;
    result.path = name.path(name.variant);
    if (name.variant > MaxVariant) {
        result.stage = SaveResult::Stage::NoFreeName;
        return result;
    }
    AtomicFile file(result.path, AtomicFile::Mode::CreateOnly);
    if (synced)
        file.syncOnCommit();
    const bool opened = file.open();
    const QString first = result.path;
    result = writePicture(file, opened, frame, name.format);
    result.path = first;
    if (!result.saved())
        return result;
    // The link that puts the file in place fails on a name that exists, so no look beforehand
    // can be overtaken by another process. A taken name sends the search past the highest
    // variant in the folder: a frozen clock may have left thousands.
    int variant = qMax(qMax(1, name.variant), floor);
    for (int attempt = 0; attempt < TakenAttempts && variant <= MaxVariant; ++attempt) {
        result.path = name.path(variant);
        switch (file.commit(result.path)) {
        case AtomicFile::Commit::Done:
            result.variant = variant;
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
    if (variant > MaxVariant) {
        result.stage = SaveResult::Stage::NoFreeName;
        result.error = 0;
        return result;
    }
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

namespace {
// Copies of pictures the queue holds at most while it waits for the disk (230 KB each).
constexpr int QueueCopies = 8;
constexpr int RoomAgain = QueueCopies / 2;
} // namespace

struct PictureSaver::Job
{
    AutoSaveName name;
    bool synced = false;
    Settled settled;
    std::unique_ptr<FrameStore> copy; // the picture as it was handed over, until written
    // Set under the queue's lock by whoever wrote the picture.
    bool done = false;
    SaveResult result;
};

// The pictures waiting for the disk and the one thread that writes them, in the order queued.
// It lives apart from the saver, so that a worker held by the file system can be left behind.
class PictureSaver::Queue
{
public:
    Queue(Writing writing, std::function<void()> ended)
        : m_writing(writing)
        , m_ended(std::move(ended))
        , m_writesHere(writing == Writing::WaitsForRoom && oneCoreOnly())
    {
    }
    // Writes every picture still queued.
    ~Queue()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        if (m_worker.joinable())
            m_worker.join();
    }
    Queue(const Queue &) = delete;
    Queue &operator=(const Queue &) = delete;

    // A copy of `frame` to queue, waiting while every copy is taken unless the queue never
    // waits; none where there is no memory for one.
    [[nodiscard]] std::unique_ptr<FrameStore> copyOf(const FrameStore &frame)
    {
        if (!frame.isAllocated())
            return {};
        std::unique_ptr<FrameStore> copy;
        {
            std::unique_lock lock(m_mutex);
            // A full queue is waited on until half of it is free again, so that the two
            // threads take turns by the batch instead of by the picture.
            if (m_writing == Writing::WaitsForRoom && startWorker() && freeCopies() == 0) {
                m_waitingForRoom = true;
                m_room.wait(lock, [this] { return freeCopies() >= RoomAgain; });
                m_waitingForRoom = false;
            }
            if (!m_spare.empty()) {
                copy = std::move(m_spare.back());
                m_spare.pop_back();
            } else {
                ++m_copies;
            }
        }
        try {
            if (!copy) {
                copy = std::make_unique<FrameStore>();
                if (!copy->allocate())
                    throw std::bad_alloc();
            }
        } catch (const std::bad_alloc &) {
            const std::lock_guard lock(m_mutex);
            --m_copies;
            return {};
        }
        std::memcpy(copy->data(), frame.data(), FrameStoreBytes);
        return copy;
    }

    // On one core a worker only adds the copy and the switching to each picture: a saver that
    // waits for room then writes on the saving thread itself.
    [[nodiscard]] bool writesHere() const { return m_writesHere; }

    // Hands the job to the worker; false (the copy given back) where none could start.
    [[nodiscard]] bool push(const std::shared_ptr<Job> &job)
    {
        {
            const std::lock_guard lock(m_mutex);
            try {
                if (startWorker()) {
                    m_toWrite.push_back(job);
                    m_wake.notify_one();
                    return true;
                }
            } catch (const std::bad_alloc &) {
            }
            giveBack(std::move(job->copy));
        }
        m_room.notify_all();
        return false;
    }

    // Writes the job from `frame` on this thread, once every job queued before it is written.
    void writeHere(Job &job, const FrameStore &frame)
    {
        {
            std::unique_lock lock(m_mutex);
            m_done.wait(lock, [this] { return m_toWrite.empty() && !m_busy; });
        }
        SaveResult result = write(job, frame);
        const std::lock_guard lock(m_mutex);
        job.result = std::move(result);
        job.done = true;
    }

    [[nodiscard]] bool isDone(const Job &job)
    {
        const std::lock_guard lock(m_mutex);
        return job.done;
    }
    void waitFor(const Job &job)
    {
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, [&job] { return job.done; });
    }

    // The saver is going away without waiting: nothing is told any more, and the worker is
    // left to write what it holds until the process ends.
    void leave()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_ended = nullptr;
        }
        if (m_worker.joinable())
            m_worker.detach();
    }

private:
    // Under the lock. Under an address-space or thread limit the thread may not start: the
    // pictures are then written on the saving thread.
    bool startWorker()
    {
        if (!m_worker.joinable() && !m_workerFailed) {
            try {
                m_worker = std::thread([this] { work(); });
            } catch (const std::exception &) {
                m_workerFailed = true;
            }
        }
        return m_worker.joinable();
    }

    // Under the lock.
    [[nodiscard]] int freeCopies() const { return int(m_spare.size()) + qMax(0, QueueCopies - m_copies); }

    // Under the lock: the copy goes back to the spares, or away where it was one beyond the
    // bound (a queue that never waits).
    void giveBack(std::unique_ptr<FrameStore> copy)
    {
        if (!copy)
            return;
        if (m_copies > QueueCopies) {
            --m_copies;
            return;
        }
        try {
            m_spare.push_back(std::move(copy));
        } catch (const std::bad_alloc &) {
            --m_copies;
        }
    }

    // One writer at a time, in queue order: a picture of the same name as the last one placed
    // starts past its variant, without looking at the folder again.
    SaveResult write(const Job &job, const FrameStore &frame)
    {
        const AutoSaveName &name = job.name;
        const bool sameName = name.name == m_lastPlaced.name && name.folderText == m_lastPlaced.folderText
            && name.format == m_lastPlaced.format;
        SaveResult result;
        try {
            result = AutoSaveNamer::save(name, frame, sameName ? m_lastVariant + 1 : 1, job.synced);
            if (result.saved()) {
                m_lastPlaced = name;
                m_lastVariant = result.variant;
            }
        } catch (const std::bad_alloc &) {
            result = SaveResult();
            result.stage = SaveResult::Stage::NoMemory;
        }
        return result;
    }

    void work()
    {
        // The program's stop signals are taken up by the saving thread.
        sigset_t stops;
        sigemptyset(&stops);
        for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
            sigaddset(&stops, number);
        pthread_sigmask(SIG_BLOCK, &stops, nullptr);

        std::unique_lock lock(m_mutex);
        for (;;) {
            // A picture queued before the end is still written.
            m_wake.wait(lock, [this] { return m_stopping || !m_toWrite.empty(); });
            if (m_toWrite.empty())
                return;
            const std::shared_ptr<Job> job = std::move(m_toWrite.front());
            m_toWrite.pop_front();
            m_busy = true;
            lock.unlock();
            SaveResult result = write(*job, *job->copy);
            lock.lock();
            job->result = std::move(result);
            job->done = true;
            giveBack(std::move(job->copy));
            m_busy = false;
            if (m_waitingForRoom && freeCopies() >= RoomAgain)
                m_room.notify_one();
            m_done.notify_all();
            if (m_ended)
                m_ended();
        }
    }

    static bool oneCoreOnly()
    {
        cpu_set_t cores;
        CPU_ZERO(&cores);
        return ::sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) == 1;
    }

    const Writing m_writing;
    std::function<void()> m_ended; // called after each picture written by the worker
    const bool m_writesHere;
    std::mutex m_mutex;
    std::condition_variable m_wake; // the worker waits for a job or the end
    std::condition_variable m_room; // the saving thread waits for free copies
    std::condition_variable m_done; // the saving thread waits for a job or an idle worker
    bool m_waitingForRoom = false;
    std::deque<std::shared_ptr<Job>> m_toWrite;
    std::vector<std::unique_ptr<FrameStore>> m_spare;
    int m_copies = 0; // copies made and not freed: queued, being written or spare
    bool m_busy = false;
    bool m_stopping = false;
    bool m_workerFailed = false;
    std::thread m_worker;
    // Touched only by the one writing.
    AutoSaveName m_lastPlaced;
    int m_lastVariant = 0;
};

PictureSaver::PictureSaver(Writing writing)
    : m_queue(std::make_unique<Queue>(writing, [this] { postSettle(); }))
{
}

PictureSaver::~PictureSaver()
{
    // The worker may still tell of a picture while it ends: this object is whole until then.
    m_queue.reset();
}

void PictureSaver::save(const FrameStore &frame, const QString &folderText, Settled settled)
{
    Q_ASSERT(m_queue);
    std::shared_ptr<Job> job;
    try {
        job = std::make_shared<Job>();
        m_underWay.push_back(job);
    } catch (const std::bad_alloc &) {
        // Nothing held here can be given back but the saves under way: tell them, then write
        // this one on the spot, or say that it could not be done.
        settleAll();
        const AutoSaveName name = m_namer.nextName(folderText);
        SaveResult result;
        try {
            result = AutoSaveNamer::save(name, frame, 1, m_synced);
        } catch (const std::bad_alloc &) {
            result.stage = SaveResult::Stage::NoMemory;
        }
        m_namer.settle(name, result);
        settled(result);
        return;
    }
    job->name = m_namer.nextName(folderText);
    job->synced = m_synced;
    job->settled = std::move(settled);
    // Where no copy can be had, the picture is written from the frame itself before the next
    // one is received into it.
    if (!m_queue->writesHere()) {
        job->copy = m_queue->copyOf(frame);
        if (job->copy && m_queue->push(job))
            return;
    }
    m_queue->writeHere(*job, frame);
    postSettle();
}

void PictureSaver::postSettle()
{
    if (m_settlePosted.exchange(true))
        return;
    // Under a tight memory limit the event may not be made; settleAll() still tells the
    // outcome, and the next save that ends tries again.
    try {
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_settlePosted = false;
                settleFinished();
            },
            Qt::QueuedConnection);
    } catch (const std::bad_alloc &) {
        m_settlePosted = false;
    }
}

void PictureSaver::settleFinished()
{
    settle(false);
}

void PictureSaver::settleAll()
{
    settle(true);
}

void PictureSaver::settle(bool waitForEach)
{
    // An outcome's handler that settles again would tell later outcomes before its own ends.
    if (m_settling || !m_queue)
        return;
    m_settling = true;
    while (!m_underWay.empty()) {
        const std::shared_ptr<Job> job = m_underWay.front();
        if (!m_queue->isDone(*job)) {
            if (!waitForEach)
                break;
            m_queue->waitFor(*job);
        }
        m_underWay.pop_front();
        m_namer.settle(job->name, job->result);
        job->settled(job->result);
    }
    m_settling = false;
}

QStringList PictureSaver::abandon(int waitMs)
{
    // A save about to end is still waited for; one that hangs (a drive gone, a share that does
    // not answer) is not.
    QElapsedTimer waited;
    waited.start();
    while (!m_underWay.empty() && waited.elapsed() < waitMs) {
        settleFinished();
        if (!m_underWay.empty())
            QThread::msleep(10);
    }
    if (m_underWay.empty())
        return {};
    QStringList given;
    for (const std::shared_ptr<Job> &job : m_underWay)
        given << job->name.path(job->name.variant);
    m_underWay.clear();
    // A worker held by the file system cannot be joined: the process ends around it.
    m_queue->leave();
    (void)m_queue.release();
    return given;
}
