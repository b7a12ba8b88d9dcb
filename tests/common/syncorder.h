// SPDX-License-Identifier: MIT
// Whether a program puts a new file in place only after its bytes are on the disk: the system
// calls it makes, traced with strace, must sync a file before the rename that puts one under
// the name. A crash after the rename would otherwise leave an empty or partial file there.
#pragma once

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

struct TracedSyncs
{
    QString problem; // empty when the order was right
    QString log;     // what strace saw
};

// Runs `program` with `arguments` under strace and looks at the calls up to the first rename
// onto a name ending in `fileName`.
[[nodiscard]] inline TracedSyncs
traceSyncBeforeRename(const QString &program, const QStringList &arguments, const QString &fileName,
                      const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    TracedSyncs traced;
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    QTemporaryDir work;
    if (strace.isEmpty() || !work.isValid()) {
        traced.problem = QStringLiteral("no strace");
        return traced;
    }
    const QString log = work.filePath(QStringLiteral("calls.log"));
    // The leak checker of a sanitizer build cannot run under ptrace.
    QProcessEnvironment tracedEnv = env;
    tracedEnv.insert(QStringLiteral("ASAN_OPTIONS"),
                     env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    QProcess tracer;
    tracer.setProcessEnvironment(tracedEnv);
    tracer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tracer.start(strace,
                 QStringList{QStringLiteral("-f"), QStringLiteral("-o"), log, QStringLiteral("-e"),
                             QStringLiteral("trace=fdatasync,fsync,rename,renameat,renameat2"), program}
                     + arguments);
    if (!tracer.waitForFinished(120000) || tracer.exitStatus() != QProcess::NormalExit || tracer.exitCode() != 0) {
        traced.problem = QStringLiteral("the traced program failed (%1)").arg(tracer.exitCode());
        return traced;
    }
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly)) {
        traced.problem = QStringLiteral("no trace");
        return traced;
    }
    traced.log = QString::fromUtf8(file.readAll());
    const QRegularExpression sync(QStringLiteral("\\b(fdatasync|fsync)\\(\\d+\\)\\s+= 0"));
    const QRegularExpression rename(
        QStringLiteral("\\brename(at2?)?\\(.*[\"/]%1\"(, \\w+)?\\)\\s+= 0").arg(QRegularExpression::escape(fileName)));
    bool synced = false;
    for (const QString &line : traced.log.split(QLatin1Char('\n'))) {
        if (sync.match(line).hasMatch())
            synced = true;
        if (rename.match(line).hasMatch()) {
            if (!synced)
                traced.problem = QStringLiteral("renamed onto %1 before any sync").arg(fileName);
            return traced;
        }
    }
    traced.problem = QStringLiteral("no rename onto %1").arg(fileName);
    return traced;
}
