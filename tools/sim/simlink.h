// SPDX-License-Identifier: MIT
// The simulator's end of the line: a pseudo-terminal, a serial device or a recording file.
#pragma once

#include "system/failure.h"

#include <QByteArray>
#include <QString>

namespace LumidexSim {

// SIGINT and SIGTERM only raise a flag; every wait below returns soon after it is raised.
void installStopHandlers();
[[nodiscard]] bool stopRequested();
// Sleeps until SIGINT or SIGTERM has come.
void waitForStop();

class SimLink
{
public:
    // Thrown: the far end emptied its receive queue (a pty's program opened its port), so what
    // was sent since discardInput() is lost.
    enum class Wait { Reply, Timeout, Thrown, Stopped };

    SimLink() = default;
    SimLink(const SimLink &) = delete;
    SimLink &operator=(const SimLink &) = delete;
    ~SimLink();

    Failure openPty(int baud);
    Failure openPort(const QString &device, int baud);
    Failure openOutput(const QString &fileName);

    [[nodiscard]] QString slavePath() const { return m_slavePath; }

    // 0 sends as fast as the line takes; otherwise bytes per second.
    void setPace(int bytesPerSecond) { m_bytesPerSecond = bytesPerSecond; }
    // The device sends at `deviceRate` while the far end listens at `lineRate`: what is sent
    // arrives as that receiver samples it. 0: both run at one rate.
    void setDeviceRate(int deviceRate, int lineRate)
    {
        m_deviceRate = deviceRate;
        m_lineRate = lineRate;
    }

    // False on a write error (sendFailure() says why) or when a stop was requested.
    bool send(const QByteArray &bytes);
    [[nodiscard]] const Failure &sendFailure() const { return m_sendFailure; }

    // Looks for "OK\r" among the incoming bytes; anything else is ignored. Ends early when
    // what was sent is seen thrown away.
    [[nodiscard]] Wait waitForReply(int timeoutMs);

    // Forgets whatever came in so far, so an old reply cannot answer a new greeting.
    void discardInput();

    // Whether what was sent since discardInput() may have been thrown away by the far end
    // rather than read: on a pseudo-terminal only when the program emptied its receive queue
    // (opening its port does); on a serial device nobody can tell, so always.
    [[nodiscard]] bool sentMayBeLost() const { return m_kind != Kind::Pty || m_farEndFlushed; }

    // Bytes sent that the far end has not taken yet (pty: unread by the slave; port: not yet on the wire).
    [[nodiscard]] int untakenBytes() const;
    void discardUntaken();

    // Waits until the far end has taken everything, at most boundMs; false when it did not.
    bool waitTaken(int boundMs);

private:
    bool writeAll(const char *data, qsizetype size);
    // One read from the line into m_incoming; false when nothing was read.
    bool takeIncoming();
    // `what` failed, for the system's reason.
    [[nodiscard]] static Failure fail(const QString &what);

    enum class Kind { None, Pty, Port, Output };
    Kind m_kind = Kind::None;
    int m_fd = -1;
    int m_slaveFd = -1;
    bool m_ownsFd = true;
    int m_bytesPerSecond = 0;
    int m_deviceRate = 0;
    int m_lineRate = 0;
    QString m_slavePath;
    Failure m_sendFailure;
    QByteArray m_incoming;
    bool m_farEndFlushed = false;
};

} // namespace LumidexSim
