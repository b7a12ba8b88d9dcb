// SPDX-License-Identifier: MIT
// A FAT file system as on a USB stick, made by the test in an image file and mounted through
// FUSE (mkfs.vfat, fusefat): it has no unnamed temporary files, no hard links and no exclusive
// rename, as FAT, SMB shares and many FUSE file systems lack them.
#pragma once

#include "bounds.h"
#include "files.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>

class FatStick
{
public:
    FatStick() = default;
    FatStick(const FatStick &) = delete;
    FatStick &operator=(const FatStick &) = delete;
    ~FatStick() { unmount(); }

    // Makes a 16 MiB image in `workFolder` and mounts it on a new folder there; false, with
    // the reason in `why`, where this machine cannot. The mount is seen only by this test
    // process and the programs it starts from then on: every program that looks at all mounts
    // (a file manager, our own drive list) would wait on it while its server is stopped.
    bool mount(const QString &workFolder, QString &why)
    {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            why = QStringLiteral("cannot have mounts of its own here (needs root): ")
                + QString::fromLocal8Bit(strerror(errno));
            return false;
        }
        const QStringList sbin = {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")};
        QString mkfs = QStandardPaths::findExecutable(QStringLiteral("mkfs.vfat"));
        if (mkfs.isEmpty())
            mkfs = QStandardPaths::findExecutable(QStringLiteral("mkfs.vfat"), sbin);
        const QString fusefat = QStandardPaths::findExecutable(QStringLiteral("fusefat"));
        if (mkfs.isEmpty() || fusefat.isEmpty()) {
            why = QStringLiteral("needs mkfs.vfat and fusefat (packages dosfstools, fusefat)");
            return false;
        }
        const QString image = workFolder + QStringLiteral("/stick.img");
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(16 * 1024 * 1024)) {
            why = QStringLiteral("cannot make the image ") + image;
            return false;
        }
        file.close();
        QProcess format;
        format.start(mkfs, {image});
        if (!format.waitForFinished(ConditionBoundMs) || format.exitCode() != 0) {
            why = QStringLiteral("mkfs.vfat failed: ") + QString::fromLocal8Bit(format.readAllStandardError());
            return false;
        }
        m_path = workFolder + QStringLiteral("/stick");
        if (!QDir().mkpath(m_path)) {
            why = QStringLiteral("cannot make ") + m_path;
            return false;
        }
        // In the foreground, so that it is this test's own process and ends with the mount; on
        // one thread, as fusefat is not made for several requests at once.
        // It tells of every request it serves: to a file, or it would wait on a full pipe.
        const QString log = workFolder + QStringLiteral("/fusefat.log");
        m_server.setStandardOutputFile(log);
        m_server.setStandardErrorFile(log, QIODevice::Append);
        m_server.start(
            fusefat,
            {QStringLiteral("-f"), QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("rw+"), image, m_path});
        const bool mounted = QTest::qWaitFor([this] { return isMounted() || m_server.state() == QProcess::NotRunning; },
                                             ConditionBoundMs);
        if (!mounted || !isMounted()) {
            why = QStringLiteral("fusefat could not mount the image (no usable /dev/fuse?): ")
                + QString::fromLocal8Bit(readFile(log).right(2000));
            m_server.kill();
            m_server.waitForFinished(ConditionBoundMs);
            return false;
        }
        return true;
    }

    [[nodiscard]] QString path() const { return m_path; }

    // Holds every request to the stick until resume(), as a stick that stalls does.
    bool hold() { return signalServer(SIGSTOP); }
    bool resume() { return signalServer(SIGCONT); }

    void unmount()
    {
        if (m_server.state() == QProcess::NotRunning)
            return;
        (void)resume();
        if (QProcess::execute(QStringLiteral("fusermount"), {QStringLiteral("-u"), m_path}) != 0)
            QProcess::execute(QStringLiteral("umount"), {m_path});
        if (!m_server.waitForFinished(ConditionBoundMs)) {
            m_server.kill();
            m_server.waitForFinished(ConditionBoundMs);
        }
    }

private:
    bool signalServer(int number)
    {
        const qint64 pid = m_server.processId();
        return m_server.state() == QProcess::Running && pid > 0 && ::kill(pid_t(pid), number) == 0;
    }

    bool isMounted() const
    {
        QFile table(QStringLiteral("/proc/self/mountinfo"));
        if (!table.open(QIODevice::ReadOnly))
            return false;
        const QByteArray point = ' ' + QFile::encodeName(m_path) + ' ';
        for (const QByteArray &line : table.readAll().split('\n')) {
            if (line.contains(point) && line.contains(" - fuse"))
                return true;
        }
        return false;
    }

    QString m_path;
    QProcess m_server;
};
