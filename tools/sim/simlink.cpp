// SPDX-License-Identifier: MIT
// The simulator's end of the line: a pseudo-terminal, a serial device or a recording file.
#include "simlink.h"

#include "simdevice.h"
#include "simtext.h"

#include "serialline/linesampling.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace LumidexSim {

namespace {

volatile std::sig_atomic_t stopFlag = 0;

void onStopSignal(int)
{
    stopFlag = 1;
}

speed_t speedFor(int baud)
{
    switch (baud) {
    case 115200:
        return B115200;
    case 57600:
        return B57600;
    case 38400:
        return B38400;
    case 19200:
        return B19200;
    default:
        return B9600;
    }
}

QString systemError(const QString &what)
{
    return what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

void setNonBlocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

} // namespace

void installStopHandlers()
{
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: blocking calls must come back with EINTR
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    // A closed reader shows up as EPIPE from write, reported like any other write error.
    std::signal(SIGPIPE, SIG_IGN);
}

bool stopRequested()
{
    return stopFlag != 0;
}

void waitForStop()
{
    // Blocked between the look at the flag and the sleep, a signal cannot slip in unseen.
    sigset_t stops;
    sigset_t before;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    ::sigprocmask(SIG_BLOCK, &stops, &before);
    sigdelset(&before, SIGINT);
    sigdelset(&before, SIGTERM);
    while (!stopRequested())
        ::sigsuspend(&before);
    ::sigprocmask(SIG_UNBLOCK, &stops, nullptr);
}

SimLink::~SimLink()
{
    if (m_slaveFd >= 0)
        ::close(m_slaveFd);
    if (m_fd >= 0 && m_ownsFd)
        ::close(m_fd);
}

Failure SimLink::fail(const QString &what)
{
    return Failure(systemError(what));
}

Failure SimLink::openPty(int baud)
{
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return fail(SimText::tr("cannot create a pseudo-terminal"));
    m_fd = master;
    m_slaveFd = slave;
    m_kind = Kind::Pty;

    // Raw before anybody opens it: no echo back into our replies, no CR to LF translation.
    termios tio{};
    if (::tcgetattr(slave, &tio) != 0)
        return fail(SimText::tr("cannot read the pseudo-terminal settings"));
    ::cfmakeraw(&tio);
    ::cfsetspeed(&tio, speedFor(baud));
    if (::tcsetattr(slave, TCSANOW, &tio) != 0)
        return fail(SimText::tr("cannot set the pseudo-terminal raw"));

    char name[256] = {};
    if (::ttyname_r(slave, name, sizeof name) != 0)
        return fail(SimText::tr("cannot name the pseudo-terminal"));
    m_slavePath = QString::fromLocal8Bit(name);
    // Packet mode tells us when the program empties its receive queue.
    int on = 1;
    if (::ioctl(master, TIOCPKT, &on) != 0)
        return fail(QStringLiteral("cannot put the pseudo-terminal in packet mode"));
    setNonBlocking(master);
    ::fcntl(slave, F_SETFD, ::fcntl(slave, F_GETFD) | FD_CLOEXEC);
    return {};
}

Failure SimLink::openPort(const QString &device, int baud)
{
    const QByteArray path = QFile::encodeName(device);
    m_fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0)
        return fail(SimText::tr("cannot open %1").arg(device));
    m_kind = Kind::Port;

    termios tio{};
    if (::tcgetattr(m_fd, &tio) != 0)
        return fail(SimText::tr("%1 is not a serial device").arg(device));
    // 8N1 with RTS/CTS, the line settings of the receiving program.
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~(CSTOPB | PARENB);
    tio.c_cflag |= CS8 | CLOCAL | CREAD | CRTSCTS;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    ::cfsetspeed(&tio, speedFor(baud));
    if (::tcsetattr(m_fd, TCSANOW, &tio) != 0)
        return fail(SimText::tr("cannot configure %1").arg(device));
    ::tcflush(m_fd, TCIOFLUSH);
    return {};
}

Failure SimLink::openOutput(const QString &fileName)
{
    m_kind = Kind::Output;
    if (fileName == QLatin1String("-")) {
        m_fd = STDOUT_FILENO;
        m_ownsFd = false;
        return {};
    }
    const QByteArray path = QFile::encodeName(fileName);
    m_fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (m_fd < 0)
        return fail(SimText::tr("cannot write %1").arg(fileName));
    return {};
}

bool SimLink::writeAll(const char *data, qsizetype size)
{
    while (size > 0) {
        if (stopRequested())
            return false;
        const ssize_t n = ::write(m_fd, data, size_t(size));
        if (n > 0) {
            data += n;
            size -= n;
        } else if (n < 0 && errno == EAGAIN) {
            pollfd pfd{m_fd, POLLOUT, 0};
            ::poll(&pfd, 1, 200);
        } else if (n < 0 && errno != EINTR) {
            m_sendFailure = fail(SimText::tr("write failed"));
            return false;
        }
    }
    return true;
}

bool SimLink::send(const QByteArray &sent)
{
    // Each send follows an idle line (a wait for the reply, or the line's start), so each is
    // sampled from its own first start bit.
    const QByteArray bytes = m_deviceRate > 0 ? LineSampling::seenAtRate(sent, m_deviceRate, m_lineRate) : sent;
    if (m_bytesPerSecond <= 0)
        return writeAll(bytes.constData(), bytes.size());

    // Chunks of about 10 ms of line time, each due when the line would have carried the ones before.
    using Clock = std::chrono::steady_clock;
    const qsizetype chunk = std::max(1, m_bytesPerSecond / 100);
    const auto perByte = std::chrono::duration<double>(1.0 / m_bytesPerSecond);
    auto due = Clock::now();
    for (qsizetype offset = 0; offset < bytes.size(); offset += chunk) {
        const qsizetype n = std::min(chunk, bytes.size() - offset);
        if (!writeAll(bytes.constData() + offset, n))
            return false;
        due += std::chrono::duration_cast<Clock::duration>(perByte * double(n));
        const auto now = Clock::now();
        if (due > now)
            std::this_thread::sleep_until(due);
        else
            due = now; // a stalled line does not earn a burst afterwards
    }
    return !stopRequested();
}

SimLink::Wait SimLink::waitForReply(int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const QByteArray expected(reply);
    for (;;) {
        if (stopRequested())
            return Wait::Stopped;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return Wait::Timeout;

        pollfd pfd{m_fd, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, int(std::min<qint64>(left.count(), 200)));
        if (ready <= 0)
            continue; // time-out slice or EINTR: the loop checks both
        if (!takeIncoming()) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            // Hang-up of a port: wait for it to come back rather than spin.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        if (m_farEndFlushed)
            return Wait::Thrown;
        const qsizetype at = m_incoming.indexOf(expected);
        if (at >= 0) {
            m_incoming.remove(0, at + expected.size());
            return Wait::Reply;
        }
        // Only a partial reply at the end can still matter.
        if (m_incoming.size() > expected.size())
            m_incoming = m_incoming.right(expected.size() - 1);
    }
}

bool SimLink::takeIncoming()
{
    char buffer[257];
    errno = 0;
    const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
    if (n <= 0)
        return false;
    if (m_kind != Kind::Pty)
        m_incoming.append(buffer, n);
    else if (buffer[0] == TIOCPKT_DATA)
        m_incoming.append(buffer + 1, n - 1);
    else if (buffer[0] & TIOCPKT_FLUSHREAD)
        m_farEndFlushed = true;
    return true;
}

void SimLink::discardInput()
{
    if (m_kind == Kind::Output)
        return;
    while (takeIncoming()) { }
    m_incoming.clear();
    m_farEndFlushed = false;
}

int SimLink::untakenBytes() const
{
    int pending = 0;
    if (m_kind == Kind::Pty)
        ::ioctl(m_slaveFd, FIONREAD, &pending);
    else if (m_kind == Kind::Port)
        ::ioctl(m_fd, TIOCOUTQ, &pending);
    return pending;
}

void SimLink::discardUntaken()
{
    if (m_kind == Kind::Pty)
        ::tcflush(m_slaveFd, TCIFLUSH);
    else if (m_kind == Kind::Port)
        ::tcflush(m_fd, TCOFLUSH);
}

bool SimLink::waitTaken(int boundMs)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(boundMs);
    // The count can read 0 for a moment while the kernel still holds bytes on their way to the
    // reader (a pty's flip buffer), so only a count that stays 0 for a while means done.
    constexpr int quietPolls = 10;
    int quiet = 0;
    while (quiet < quietPolls) {
        if (stopRequested() || Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        quiet = untakenBytes() > 0 ? 0 : quiet + 1;
    }
    return true;
}

} // namespace LumidexSim
