// SPDX-License-Identifier: MIT
// Automatic saves written by a few threads of their own, so that receiving and converting the
// next pictures overlaps the writing of the last ones. Each save works on a copy of the frame;
// at most a fixed number of copies exist (a save waiting or being written holds one), and
// queueing waits for a free one, so memory stays bounded however fast pictures come. Results
// come back on the thread that made the pool, in the order the saves were queued, and files of
// one name take their variants in that order. Short of threads or memory (an address-space
// limit), a save is written on the queueing thread instead, and where even that cannot be
// done its picture is reported as not saved: the pool never ends the program.
#pragma once

#include "autosave.h"

#include <QObject>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class SavePool : public QObject
{
public:
    using Settled = std::function<void(const SaveResult &)>;

    explicit SavePool(int workers = 2, int frames = 4, QObject *parent = nullptr);
    // Writes every save still queued; results not handed back by then are dropped.
    ~SavePool() override;
    SavePool(const SavePool &) = delete;
    SavePool &operator=(const SavePool &) = delete;

    // Writes `frame` as it is now under `name` (as AutoSaveNamer::save does) and calls
    // `settled` with the outcome later; waits first while every copy is taken.
    void queue(const AutoSaveName &name, const FrameStore &frame, Settled settled);

    // Hands back the results of the saves that have ended, oldest first, up to the first one
    // still under way. The event loop runs it whenever a save ends.
    void settleFinished();
    // Waits for every queued save to end and hands all results back.
    void settleAll();

private:
    struct Job
    {
        quint64 number = 0; // in queue order
        AutoSaveName name;
        int frame = -1;
        Settled settled;
        bool done = false;
        SaveResult result;
    };

    class Placing;

    void work();
    void startWorkers();
    [[nodiscard]] SaveResult write(const Job &job, const FrameStore &frame);
    void postSettle();
    void settle(std::unique_lock<std::mutex> &lock, bool waitForEach);
    [[nodiscard]] int beginPlacing(quint64 number, const AutoSaveName &name);
    void endPlacing(const AutoSaveName &name, int variant);

    const int m_workerCount;
    const int m_frameCount;
    std::mutex m_mutex;
    std::condition_variable m_workToDo; // workers wait for a job or the end
    std::condition_variable m_jobEnded; // the receiving side waits for a free frame or a result
    std::vector<FrameStore> m_frames;
    std::vector<int> m_freeFrames;
    std::deque<std::shared_ptr<Job>> m_inOrder; // queued and not yet handed back
    std::deque<std::shared_ptr<Job>> m_toWrite;
    // Wake-ups only for whoever waits: most saves find a worker busy and the receiver not waiting.
    int m_idleWorkers = 0;
    int m_receiverWaiting = 0;
    bool m_settlePosted = false;
    bool m_settling = false;
    bool m_stopping = false;
    std::vector<std::thread> m_workers;
    // Whose turn it is to put a file in place, and the last variant put in place.
    quint64 m_queued = 0;
    quint64 m_placing = 0;
    std::condition_variable m_turnPassed;
    AutoSaveName m_lastPlaced;
    int m_lastVariant = 0;
};
