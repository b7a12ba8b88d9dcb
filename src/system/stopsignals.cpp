// SPDX-License-Identifier: MIT
#include "stopsignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {
// One descriptor, not a pipe's two: a program under a tight descriptor limit needs each one.
int s_event = -1;
std::atomic<int> s_caught{0};
std::atomic<int> s_firstSignal{0};
std::atomic<bool> s_takenUp{false};
std::atomic<int> s_exitCode{0};
// Said on standard error when the stop was not taken up in time; made before any signal.
QByteArray s_notTakenUpText;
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
    s_firstSignal = signalNumber;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(s_event, &one, sizeof one);
    setDefaultActions();
    // The event loop may never come to read the descriptor: a thread Qt waits for could not be
    // started (under an address-space limit), or the main thread is stuck.
    ::alarm(StopSignals::TakeUpSeconds);
    errno = savedErrno;
}

void onTakeUpTimeOver(int)
{
    if (s_takenUp)
        return;
    [[maybe_unused]] const ssize_t written =
        ::write(STDERR_FILENO, s_notTakenUpText.constData(), size_t(s_notTakenUpText.size()));
    const int signalNumber = s_firstSignal;
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signalNumber, &action, nullptr);
    ::raise(signalNumber);
}
} // namespace

StopSignals::StopSignals(QObject *parent)
    : QObject(parent)
{
}

StopSignals::~StopSignals()
{
    setDefaultActions();
    ::alarm(0);
    if (s_event >= 0)
        ::close(s_event);
    s_event = -1;
}

bool StopSignals::install()
{
    if (s_event >= 0)
        return true;
    s_event = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (s_event < 0)
        return false;
    s_caught = 0;
    s_takenUp = false;
    s_notTakenUpText = "lumidex: "
        + QCoreApplication::translate("StopSignals", "the stop signal was not taken up within %1 s; ending at once")
              .arg(TakeUpSeconds)
              .toLocal8Bit()
        + '\n';
    m_notifier = new QSocketNotifier(s_event, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &StopSignals::drain);

    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : StopSignalNumbers) {
        if (::sigaction(number, &action, nullptr) != 0)
            return false;
    }
    action.sa_handler = onTakeUpTimeOver;
    action.sa_flags = 0;
    return ::sigaction(SIGALRM, &action, nullptr) == 0;
}

void StopSignals::endWithinTakeUpTime(int exitCode)
{
    s_exitCode = exitCode;
    // What _exit() does not flush must be out before it can be called.
    std::fflush(nullptr);
    struct sigaction action = {};
    action.sa_handler = [](int) { ::_exit(s_exitCode); };
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGALRM, &action, nullptr);
    ::alarm(TakeUpSeconds);
}

void StopSignals::drain()
{
    std::uint64_t count = 0;
    if (::read(s_event, &count, sizeof count) == ssize_t(sizeof count) && count > 0) {
        s_takenUp = true;
        ::alarm(0);
        m_received = true;
        emit stopRequested(s_firstSignal);
    }
}
