// SPDX-License-Identifier: MIT
#include "pseudoterminal.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

// Opens a pseudo-terminal pair, sets it up as the options ask and then drives the master end
// without blocking. Sending, receiving and waiting for a flush each hand waitUntil a condition,
// which it retries until it holds or time runs out. Those conditions drain the master through
// takeWaiting, the one place that adds to m_received and sets m_inputFlushed. When setup fails,
// both descriptors are -1 and the slave path stays empty, which isOpen() reports.
PseudoTerminal::PseudoTerminal(Options options)
    : m_options(options)
{
    char name[128] = {};
    if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0)
        return;
    // A program the test starts must not inherit the device's end: the line would stay up
    // while it holds it, and an unplugged device would never hang up.
    for (const int fd : {m_master, m_slave})
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    if (!prepare()) {
        closeAll();
        return;
    }
    m_slavePath = QString::fromLocal8Bit(name);
}

PseudoTerminal::~PseudoTerminal()
{
    closeAll();
}

void PseudoTerminal::closeMaster()
{
    if (m_master >= 0)
        ::close(m_master);
    m_master = -1;
}

bool PseudoTerminal::send(const QByteArray &bytes, int boundMs)
{
    qsizetype done = 0;
    bool failed = false;
    const bool ended = waitUntil(
        [&] {
            while (done < bytes.size()) {
                const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
                if (n <= 0) {
                    // A full line (EAGAIN) or an interrupted call is tried again after the next
                    // poll; other errors end the send.
                    failed = n < 0 && errno != EAGAIN && errno != EINTR;
                    break;
                }
                done += n;
            }
            takeWaiting(); // replies must not pile up in the other direction
            // A failed write ends the wait too, instead of using up the whole bound; the final
            // return tells it from success.
            return done == bytes.size() || failed;
        },
        POLLOUT, boundMs);
    return ended && !failed;
}

bool PseudoTerminal::receive(const QByteArray &expected, int boundMs)
{
    return waitUntil(
        [&] {
            takeWaiting();
            // Only the front of the buffer counts: with "OK!" waiting, expecting "OK" leaves "!",
            // while expecting "!" keeps waiting.
            if (!m_received.startsWith(expected))
                return false;
            m_received.remove(0, expected.size());
            return true;
        },
        POLLIN, boundMs);
}

QByteArray PseudoTerminal::received()
{
    takeWaiting();
    return m_received;
}

bool PseudoTerminal::waitForInputFlush(int boundMs)
{
    return waitUntil(
        [&] {
            takeWaiting();
            return m_inputFlushed;
        },
        POLLIN, boundMs);
}

bool PseudoTerminal::slaveClosed() const
{
    pollfd line{m_master, POLLIN, 0};
    if (::poll(&line, 1, 0) != 1 || !(line.revents & POLLHUP))
        return false;
    char byte = 0;
    // Output not yet read makes this read succeed, so a hang-up alone does not give true.
    return ::read(m_master, &byte, 1) < 0 && errno == EIO;
}

bool PseudoTerminal::prepare()
{
    if (m_options.testFlag(RawSlave)) {
        termios raw{};
        if (::tcgetattr(m_slave, &raw) != 0)
            return false;
        ::cfmakeraw(&raw);
        if (::tcsetattr(m_slave, TCSANOW, &raw) != 0)
            return false;
    }
    int on = 1;
    if (m_options.testFlag(PacketMode) && ::ioctl(m_master, TIOCPKT, &on) != 0)
        return false;
    // Comes after the raw settings, which need this descriptor.
    if (m_options.testFlag(CloseSlave)) {
        ::close(m_slave);
        m_slave = -1;
    }
    // takeWaiting reads until nothing is left; on a blocking master its last read would hang.
    return ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK) == 0;
}

bool PseudoTerminal::waitUntil(const std::function<bool()> &done, short events, int boundMs)
{
    const QDeadlineTimer deadline(boundMs);
    while (!done()) {
        // The condition is tried before the clock, so a bound of 0 still checks once.
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        // processEvents alone can leave objects passed to deleteLater() undeleted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        pollfd line{m_master, short(events | POLLIN), 0};
        ::poll(&line, 1, int(qBound(qint64(0), deadline.remainingTime(), qint64(10))));
    }
    return true;
}

void PseudoTerminal::takeWaiting()
{
    char chunk[4097];
    ssize_t n;
    while ((n = ::read(m_master, chunk, sizeof chunk)) > 0) {
        if (!m_options.testFlag(PacketMode))
            m_received.append(chunk, n);
        else if (chunk[0] == TIOCPKT_DATA)
            m_received.append(chunk + 1, n - 1);
        else if (chunk[0] & TIOCPKT_FLUSHREAD)
            m_inputFlushed = true;
    }
}

void PseudoTerminal::closeAll()
{
    closeMaster();
    if (m_slave >= 0)
        ::close(m_slave);
    // The destructor runs this again after a failed prepare(); -1 keeps it from closing a reused
    // descriptor number.
    m_slave = -1;
}
