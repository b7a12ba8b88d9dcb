// SPDX-License-Identifier: MIT
// The device simulator as tests run it: serving on a pseudo-terminal of its own, and the
// pictures a program saved from it.
#pragma once

#include "bounds.h"
#include "programs.h"

#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

// Starts lumidex-sim on a new pseudo-terminal with `arguments`, at full speed unless they say
// --pace; the terminal's path, or empty.
[[nodiscard]] inline QString startSimulator(QProcess &sim, const QStringList &arguments)
{
    const QStringList speed =
        arguments.contains(QStringLiteral("--pace")) ? QStringList{} : QStringList{QStringLiteral("--full-speed")};
    sim.start(builtProgram(u"lumidex-sim"), QStringList{QStringLiteral("--pty")} + speed + arguments);
    if (!sim.waitForStarted()
        || !QTest::qWaitFor([&] { return sim.canReadLine() || sim.waitForReadyRead(100); }, ConditionBoundMs))
        return {};
    const QString device = QString::fromLatin1(sim.readLine().trimmed());
    return device.startsWith(QLatin1String("/dev/")) ? device : QString();
}

// The pictures saved in `folder`, once there is one; empty if none comes within a minute.
[[nodiscard]] inline QStringList waitForPictures(const QString &folder)
{
    QStringList saved;
    (void)QTest::qWaitFor(
        [&] {
            saved = QDir(folder).entryList({QStringLiteral("*.BMP")});
            return !saved.isEmpty();
        },
        ConditionBoundMs);
    return saved;
}
