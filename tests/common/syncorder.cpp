// SPDX-License-Identifier: MIT
#include "syncorder.h"

#include "bounds.h"

#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

TracedSyncs traceSyncBeforeRename(const QString &program, const QStringList &arguments, const QString &fileName,
                                  const QProcessEnvironment &env)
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
    if (!tracer.waitForFinished(2 * ConditionBoundMs) || tracer.exitStatus() != QProcess::NormalExit
        || tracer.exitCode() != 0) {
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
