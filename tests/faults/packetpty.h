// The capture device's end of a pseudo-terminal for a program running in another process.
// The master runs in packet mode, so the test learns when the program empties its receive
// queue on opening the port: bytes written after that reach its receiver, none are flushed.
#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

class PacketPty
{
public:
    PacketPty()
    {
        char name[128] = {};
        if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0)
            return;
        int on = 1;
        if (::ioctl(m_master, TIOCPKT, &on) != 0) {
            closeAll();
            return;
        }
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
        m_slavePath = QString::fromLocal8Bit(name);
    }
    ~PacketPty() { closeAll(); }
    PacketPty(const PacketPty &) = delete;
    PacketPty &operator=(const PacketPty &) = delete;

    [[nodiscard]] bool isOpen() const { return m_master >= 0 && m_slave >= 0; }
    [[nodiscard]] QString slavePath() const { return m_slavePath; }

    // Waits until the program has emptied its receive queue, as opening the port does.
    [[nodiscard]] bool waitForInputFlush(int boundMs)
    {
        const QDeadlineTimer deadline(boundMs);
        while (!m_inputFlushed) {
            if (deadline.hasExpired())
                return false;
            wait(POLLIN, deadline);
            takeWaiting();
        }
        return true;
    }

    // Writes all of `bytes` as fast as the program reads them.
    [[nodiscard]] bool send(const QByteArray &bytes, int boundMs = 120000)
    {
        const QDeadlineTimer deadline(boundMs);
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
            if (n > 0) {
                done += n;
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            if (deadline.hasExpired())
                return false;
            wait(POLLOUT, deadline);
            takeWaiting(); // replies must not pile up in the other direction
        }
        return true;
    }

    // What the program has written to the line so far.
    [[nodiscard]] QByteArray received()
    {
        takeWaiting();
        return m_received;
    }

private:
    void wait(short events, const QDeadlineTimer &deadline)
    {
        pollfd line{m_master, short(events | POLLIN), 0};
        ::poll(&line, 1, int(qBound(qint64(1), deadline.remainingTime(), qint64(100))));
    }

    // Each read of a packet-mode master is one packet: a zero byte and data, or a status byte.
    void takeWaiting()
    {
        char packet[4097];
        ssize_t n;
        while ((n = ::read(m_master, packet, sizeof packet)) > 0) {
            if (packet[0] == TIOCPKT_DATA)
                m_received.append(packet + 1, n - 1);
            else if (packet[0] & TIOCPKT_FLUSHREAD)
                m_inputFlushed = true;
        }
    }

    void closeAll()
    {
        if (m_master >= 0)
            ::close(m_master);
        if (m_slave >= 0)
            ::close(m_slave);
        m_master = m_slave = -1;
    }

    int m_master = -1;
    int m_slave = -1; // held, so the line stays up while the program has it closed
    QString m_slavePath;
    QByteArray m_received;
    bool m_inputFlushed = false;
};
