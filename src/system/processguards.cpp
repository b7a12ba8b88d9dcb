// SPDX-License-Identifier: MIT
#include "processguards.h"

#include <QThreadPool>

#include <csignal>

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
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    QThreadPool::globalInstance()->setExpiryTimeout(-1);
}
