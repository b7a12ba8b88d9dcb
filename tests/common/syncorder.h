// SPDX-License-Identifier: MIT
// Whether a program puts a new file in place only after its bytes are on the disk: the system
// calls it makes, traced with strace, must sync a file before the rename that puts one under
// the name. A crash after the rename would otherwise leave an empty or partial file there.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

struct TracedSyncs
{
    QString problem; // empty when the order was right
    QString log;     // what strace saw
};

// Runs `program` with `arguments` under strace and looks at the calls up to the first rename
// onto a name ending in `fileName`.
[[nodiscard]] TracedSyncs
traceSyncBeforeRename(const QString &program, const QStringList &arguments, const QString &fileName,
                      const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment());
