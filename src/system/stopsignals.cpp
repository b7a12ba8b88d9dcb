// SPDX-License-Identifier: MIT
#include "system/stopsignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {
int s_pipe[2] = {-1, -1};
std::atomic<int> s_caught{0};
static_assert(std::atomic<int>::is_always_lock_free, "used in a signal handler");
constexpr int StopSignalNumbers[] = {SIGINT, SIGTERM, SIGHUP};

void setDefaultActions()
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int number : StopSignalNumbers)
        ::sigaction(number, &action, nullptr);
}

void onStopSignal(int signalNumber)
{
    const int savedErrno = errno;
    // The orderly end may itself be what hangs (a blocked write, a box nobody answers): any
    // later signal of the three ends the process, whatever is running. Two signals can reach
    // their handlers before either has reset the actions, hence the count.
    if (s_caught.fetch_add(1) > 0) {
        setDefaultActions();
        // Blocked while its handler runs, the signal is delivered, to its default action, on
        // the way out.
        ::raise(signalNumber);
        errno = savedErrno;
        return;
    }
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // A full pipe already holds a pending stop; losing this byte changes nothing.
    [[maybe_unused]] const ssize_t written = ::write(s_pipe[1], &byte, 1);
    setDefaultActions();
    errno = savedErrno;
}
} // namespace

StopSignals::StopSignals(QObject *parent)
    : QObject(parent)
{
}

StopSignals::~StopSignals()
{
    setDefaultActions();
    for (int &fd : s_pipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

bool StopSignals::install()
{
    if (s_pipe[0] >= 0)
        return true;
    if (::pipe2(s_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    s_caught = 0;
    m_notifier = new QSocketNotifier(s_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &StopSignals::drain);

    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : StopSignalNumbers) {
        if (::sigaction(number, &action, nullptr) != 0)
            return false;
    }
    return true;
}

void StopSignals::drain()
{
    unsigned char bytes[16];
    const ssize_t n = ::read(s_pipe[0], bytes, sizeof bytes);
    if (n > 0) {
        m_received = true;
        emit stopRequested(bytes[n - 1]);
    }
}
