// SPDX-License-Identifier: MIT
// The capture device's end of a serial line: a pseudo-terminal whose slave the program under
// test opens as its port while the test writes and reads the master.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QFlags>
#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

class PseudoTerminal
{
public:
    enum Option {
        NoOptions = 0,
        // The test holds no slave descriptor of its own, so the master hangs up exactly when
        // nobody (the program's port) has the slave open. Otherwise the line stays up while the
        // program closes and reopens it, and the test can look at the slave's settings.
        CloseSlave = 0x1,
        // The slave starts raw: bytes sent before the program opens it wait whole in its queue.
        RawSlave = 0x2,
        // The master runs in packet mode and so learns when the program empties its receive
        // queue, as opening the port does.
        PacketMode = 0x4,
    };
    Q_DECLARE_FLAGS(Options, Option)

    explicit PseudoTerminal(Options options = NoOptions)
        : m_options(options)
    {
        char name[128] = {};
        if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0)
            return;
        if (!prepare()) {
            closeAll();
            return;
        }
        m_slavePath = QString::fromLocal8Bit(name);
    }
    ~PseudoTerminal() { closeAll(); }
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    [[nodiscard]] bool isOpen() const { return m_master >= 0 && (m_slave >= 0 || m_options.testFlag(CloseSlave)); }
    // The device path the program's port name is mapped to.
    [[nodiscard]] QString slavePath() const { return m_slavePath; }
    // The test's own slave descriptor; -1 with CloseSlave.
    [[nodiscard]] int slave() const { return m_slave; }

    // The device is unplugged.
    void closeMaster()
    {
        if (m_master >= 0)
            ::close(m_master);
        m_master = -1;
    }

    // Writes all of `bytes`, as fast as the program reads them. What the program sends
    // meanwhile is kept for receive().
    [[nodiscard]] bool send(const QByteArray &bytes, int boundMs = 120000)
    {
        qsizetype done = 0;
        bool failed = false;
        const bool ended = waitUntil(
            [&] {
                while (done < bytes.size()) {
                    const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
                    if (n <= 0) {
                        failed = n < 0 && errno != EAGAIN && errno != EINTR;
                        break;
                    }
                    done += n;
                }
                takeWaiting(); // replies must not pile up in the other direction
                return done == bytes.size() || failed;
            },
            POLLOUT, boundMs);
        return ended && !failed;
    }

    // Waits until `expected` has come from the program; bytes after it are kept for later.
    [[nodiscard]] bool receive(const QByteArray &expected, int boundMs = 10000)
    {
        return waitUntil(
            [&] {
                takeWaiting();
                if (!m_received.startsWith(expected))
                    return false;
                m_received.remove(0, expected.size());
                return true;
            },
            POLLIN, boundMs);
    }

    // What the program has sent and receive() has not taken.
    [[nodiscard]] QByteArray received()
    {
        takeWaiting();
        return m_received;
    }

    // With PacketMode: waits until the program has emptied its receive queue.
    [[nodiscard]] bool waitForInputFlush(int boundMs)
    {
        return waitUntil(
            [&] {
                takeWaiting();
                return m_inputFlushed;
            },
            POLLIN, boundMs);
    }

    // With CloseSlave: the program has the slave closed, so the master polls as hung up and
    // reads fail with EIO.
    [[nodiscard]] bool slaveClosed() const
    {
        pollfd line{m_master, POLLIN, 0};
        if (::poll(&line, 1, 0) != 1 || !(line.revents & POLLHUP))
            return false;
        char byte = 0;
        return ::read(m_master, &byte, 1) < 0 && errno == EIO;
    }

private:
    [[nodiscard]] bool prepare()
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
        if (m_options.testFlag(CloseSlave)) {
            ::close(m_slave);
            m_slave = -1;
        }
        return ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK) == 0;
    }

    // Runs the event loop, so that a program in this process gets to serve its port, and
    // waits on the line, so that one in another process is followed at once.
    template<typename Done> [[nodiscard]] bool waitUntil(Done done, short events, int boundMs)
    {
        const QDeadlineTimer deadline(boundMs);
        while (!done()) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            pollfd line{m_master, short(events | POLLIN), 0};
            ::poll(&line, 1, int(qBound(qint64(0), deadline.remainingTime(), qint64(10))));
        }
        return true;
    }

    // In packet mode each read is one packet: a zero byte and data, or a status byte.
    void takeWaiting()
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

    void closeAll()
    {
        closeMaster();
        if (m_slave >= 0)
            ::close(m_slave);
        m_slave = -1;
    }

    Options m_options;
    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
    QByteArray m_received;
    bool m_inputFlushed = false;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(PseudoTerminal::Options)
