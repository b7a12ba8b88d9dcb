// SPDX-License-Identifier: MIT
// Whether a program puts a new file in place only after its bytes are on the disk: the system
// calls it makes, traced with strace. A crash after the rename or link that names a file would
// otherwise leave an empty or partial file there.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>

struct TracedCalls
{
    QString problem;   // empty when the program ran to a good end under strace
    QStringList calls; // the calls that succeeded, of every thread, in the order they returned
    QString log;       // what strace saw
};

// Runs `program` with `arguments` under strace, following its threads, and keeps the calls
// named in `names` that succeeded, each as one line with its descriptors' paths
// ("fdatasync(7</tmp/x/#1234 (deleted)>) = 0") and strings up to 4096 bytes.
[[nodiscard]] TracedCalls traceCalls(const QString &program, const QStringList &arguments, const QStringList &names,
                                     const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment());

// The strace command line (program and arguments, to which the traced command is appended)
// that writes the calls named in `names` of a program and its threads to `log`.
[[nodiscard]] QStringList straceCommand(const QString &log, const QStringList &names);
// The calls that succeeded in a trace written by that command, as TracedCalls::calls.
[[nodiscard]] QStringList callsIn(const QString &traceText);

// Whether `calls` (of fdatasync, fsync and linkat at least) show each file of `paths` linked in
// under its name only after its data was synced, and its folder synced after the link and, where
// `told` gives a pattern for the path, before the first call that matches it. Empty when so,
// else what was wrong.
[[nodiscard]] QString checkSyncedLinks(const QStringList &calls, const QStringList &paths,
                                       const std::function<QString(const QString &path)> &told = {});

struct TracedSyncs
{
    QString problem; // empty when the order was right
    QString log;     // what strace saw
};

// Runs `program` with `arguments` under strace and looks at the calls up to the first rename
// onto a name ending in `fileName`: a sync must come before it.
[[nodiscard]] TracedSyncs
traceSyncBeforeRename(const QString &program, const QStringList &arguments, const QString &fileName,
                      const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment());
