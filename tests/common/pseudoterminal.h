// SPDX-License-Identifier: MIT
// The capture device's end of a serial line: a pseudo-terminal whose slave the program under
// test opens as its port while the test writes and reads the master.
#pragma once

#include "bounds.h"

#include <QByteArray>
#include <QFlags>
#include <QString>

#include <functional>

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

    explicit PseudoTerminal(Options options = NoOptions);
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    [[nodiscard]] bool isOpen() const { return m_master >= 0 && (m_slave >= 0 || m_options.testFlag(CloseSlave)); }
    // The device path the program's port name is mapped to.
    [[nodiscard]] QString slavePath() const { return m_slavePath; }
    // The test's own slave descriptor; -1 with CloseSlave.
    [[nodiscard]] int slave() const { return m_slave; }

    // The device is unplugged.
    void closeMaster();

    // Writes all of `bytes`, as fast as the program reads them. What the program sends
    // meanwhile is kept for receive().
    [[nodiscard]] bool send(const QByteArray &bytes, int boundMs = 2 * ConditionBoundMs);

    // Waits until `expected` has come from the program; bytes after it are kept for later.
    [[nodiscard]] bool receive(const QByteArray &expected, int boundMs = ConditionBoundMs);

    // What the program has sent and receive() has not taken.
    [[nodiscard]] QByteArray received();

    // With PacketMode: waits until the program has emptied its receive queue.
    [[nodiscard]] bool waitForInputFlush(int boundMs);

    // With CloseSlave: the program has the slave closed, so the master polls as hung up and
    // reads fail with EIO.
    [[nodiscard]] bool slaveClosed() const;

private:
    [[nodiscard]] bool prepare();
    // Runs the event loop, so that a program in this process gets to serve its port, and
    // waits on the line, so that one in another process is followed at once.
    [[nodiscard]] bool waitUntil(const std::function<bool()> &done, short events, int boundMs);
    // In packet mode each read is one packet: a zero byte and data, or a status byte.
    void takeWaiting();
    void closeAll();

    Options m_options;
    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
    QByteArray m_received;
    bool m_inputFlushed = false;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(PseudoTerminal::Options)
