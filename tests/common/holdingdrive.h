// SPDX-License-Identifier: MIT
// A drive that hangs for as long as the test wants: a FUSE mount (holdfs.py) over a folder of
// the test's, on which every file a program starts to create waits until the test lets it go
// or takes the drive away. The test sees each held creation as it happens, so it waits for
// events instead of guessing how long a save takes.
//
//     HoldingDrive drive;
//     QVERIFY2(drive.mount(backing, pictures), qPrintable(drive.problem()));
//     ... a save starts ...
//     QVERIFY(drive.waitForHeld(1));
//     drive.release();
#pragma once

#include "bounds.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

inline const QString HoldFsPython = QStringLiteral("/usr/bin/python3");
inline const QString HoldFsScript = QStringLiteral(LUMIDEX_SOURCE_DIR "/tests/common/holdfs.py");

class HoldingDrive
{
public:
    HoldingDrive() = default;
    ~HoldingDrive() { unmount(); }
    HoldingDrive(const HoldingDrive &) = delete;
    HoldingDrive &operator=(const HoldingDrive &) = delete;

    // Mounts `backing` at `mountPoint` (an empty folder); false with problem() when it cannot.
    [[nodiscard]] bool mount(const QString &backing, const QString &mountPoint)
    {
        m_mountPoint = mountPoint;
        m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_server.start(HoldFsPython, {HoldFsScript, backing, mountPoint});
        if (!m_server.waitForStarted()) {
            m_problem = QStringLiteral("cannot run %1").arg(HoldFsPython);
            return false;
        }
        if (!waitForLine([](const QString &line) { return line == QLatin1String("ready"); })) {
            m_problem = QStringLiteral("no FUSE mount (needs /dev/fuse, fuse3 and python3-fusepy; ./test.sh "
                                       "installs the packages)");
            return false;
        }
        return true;
    }

    // Waits until `count` creations in all have been held.
    [[nodiscard]] bool waitForHeld(int count)
    {
        return waitForLine([&](const QString &) { return m_held.size() >= count; });
    }
    [[nodiscard]] const QStringList &held() const { return m_held; }

    // Every held creation goes on, and later ones are not held.
    void release()
    {
        m_server.write("release\n");
        m_server.waitForBytesWritten(ConditionBoundMs);
    }
    // The drive is gone: held creations fail.
    void fail() { m_server.closeWriteChannel(); }

    void unmount()
    {
        if (m_server.state() == QProcess::NotRunning)
            return;
        m_server.closeWriteChannel();
        m_server.terminate();
        if (!m_server.waitForFinished(ConditionBoundMs)) {
            m_server.kill();
            m_server.waitForFinished();
            QProcess::execute(QStringLiteral("fusermount"), {QStringLiteral("-u"), QStringLiteral("-z"), m_mountPoint});
        }
    }

    [[nodiscard]] const QString &problem() const { return m_problem; }

private:
    // Reads the server's lines until `accept` takes one (or the state it leaves).
    template<typename Accept> bool waitForLine(Accept accept)
    {
        const QDeadlineTimer deadline(ConditionBoundMs);
        for (;;) {
            while (m_server.canReadLine()) {
                const QString line = QString::fromUtf8(m_server.readLine()).trimmed();
                if (line.startsWith(QLatin1String("held ")))
                    m_held.append(line.mid(5));
                if (accept(line))
                    return true;
            }
            if (accept(QString()))
                return true;
            if (m_server.state() == QProcess::NotRunning || deadline.hasExpired())
                return false;
            m_server.waitForReadyRead(int(qBound(qint64(1), deadline.remainingTime(), qint64(100))));
        }
    }

    QProcess m_server;
    QString m_mountPoint;
    QStringList m_held;
    QString m_problem;
};
