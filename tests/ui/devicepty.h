// The capture device's end of a pseudo-terminal, for driving the window over a real serial
// link: the window opens the slave as its port, the test writes and reads the master.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTest>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

class DevicePty
{
public:
    DevicePty()
    {
        char name[128] = {};
        if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0)
            return;
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
        m_slavePath = QString::fromLocal8Bit(name);
    }
    ~DevicePty()
    {
        closeMaster();
        if (m_slave >= 0)
            ::close(m_slave);
    }
    DevicePty(const DevicePty &) = delete;
    DevicePty &operator=(const DevicePty &) = delete;

    [[nodiscard]] bool isOpen() const { return m_master >= 0 && m_slave >= 0; }
    // The device path the window's port name is mapped to.
    [[nodiscard]] QString slavePath() const { return m_slavePath; }

    // The device is unplugged.
    void closeMaster()
    {
        if (m_master >= 0)
            ::close(m_master);
        m_master = -1;
    }

    // Writes everything while the event loop runs: the line takes only so much at a time.
    [[nodiscard]] bool send(const QByteArray &bytes)
    {
        qsizetype done = 0;
        return QTest::qWaitFor(
            [&] {
                while (done < bytes.size()) {
                    const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
                    if (n <= 0)
                        break;
                    done += n;
                }
                return done == bytes.size();
            },
            30000);
    }

    // Waits until the program has sent `expected`.
    [[nodiscard]] bool receive(const QByteArray &expected)
    {
        return QTest::qWaitFor(
            [&] {
                char buffer[64];
                ssize_t n;
                while ((n = ::read(m_master, buffer, sizeof buffer)) > 0)
                    m_received.append(buffer, n);
                if (!m_received.startsWith(expected))
                    return false;
                m_received.remove(0, expected.size());
                return true;
            },
            10000);
    }

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
    QByteArray m_received;
};
