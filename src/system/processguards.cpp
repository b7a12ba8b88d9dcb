// SPDX-License-Identifier: MIT
#include "processguards.h"

#include <QSemaphore>
#include <QThreadPool>

#include <csignal>
#include <memory>
#include <system_error>
#include <thread>

#include <signal.h>

namespace {
void onBrokenPipe(int) { }
} // namespace

void installProcessGuards()
{
    std::signal(SIGXFSZ, SIG_IGN);
    struct sigaction brokenPipe = {};
    brokenPipe.sa_handler = onBrokenPipe;
    sigemptyset(&brokenPipe.sa_mask);
    brokenPipe.sa_flags = SA_RESTART;
    ::sigaction(SIGPIPE, &brokenPipe, nullptr);
}

void keepOneWorkerThread()
{
    QThreadPool &pool = *QThreadPool::globalInstance();
    pool.setMaxThreadCount(1);
    pool.setExpiryTimeout(-1);
    // Made now, and waited for until it runs, by then holding its event dispatcher's
    // descriptor. Under an address-space limit it may never start, and Qt does not tell: a
    // thread of the same stack size is tried first, and the wait is bounded, far above the
    // microseconds a thread takes to start.
    try {
        std::thread([] {}).join();
    } catch (const std::system_error &) {
        return;
    }
    const auto running = std::make_shared<QSemaphore>();
    pool.start([running] { running->release(); });
    (void)running->tryAcquire(1, 2000);
}
