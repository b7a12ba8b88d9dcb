// SPDX-License-Identifier: MIT
#include "syncorder.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

TracedCalls traceCalls(const QString &program, const QStringList &arguments, const QStringList &names,
                       const QProcessEnvironment &env)
{
    TracedCalls traced;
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
    tracer.setStandardOutputFile(QProcess::nullDevice());
    tracer.start(strace,
                 QStringList{QStringLiteral("-f"), QStringLiteral("-y"), QStringLiteral("-s"), QStringLiteral("4096"),
                             QStringLiteral("-o"), log, QStringLiteral("-e"),
                             QStringLiteral("trace=") + names.join(QLatin1Char(',')), program}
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
    // A call of one thread cut by another's is logged in two parts: "PID name(args <unfinished
    // ...>" and later "PID <... name resumed>rest"; it counts where it returned.
    const QRegularExpression unfinished(QStringLiteral("^(\\d+)\\s+(.*) <unfinished \\.\\.\\.>$"));
    const QRegularExpression resumed(QStringLiteral("^(\\d+)\\s+<\\.\\.\\. \\w+ resumed>(.*)$"));
    const QRegularExpression whole(QStringLiteral("^(\\d+)\\s+(\\w+\\(.*)$"));
    const QRegularExpression succeeded(QStringLiteral("\\)\\s+= (\\d+)$"));
    QHash<QString, QString> cut;
    for (const QString &line : traced.log.split(QLatin1Char('\n'))) {
        QString call;
        if (const QRegularExpressionMatch match = unfinished.match(line); match.hasMatch()) {
            cut.insert(match.captured(1), match.captured(2));
            continue;
        }
        if (const QRegularExpressionMatch match = resumed.match(line); match.hasMatch())
            call = cut.take(match.captured(1)) + match.captured(2);
        else if (const QRegularExpressionMatch match = whole.match(line); match.hasMatch())
            call = match.captured(2);
        if (succeeded.match(call).hasMatch())
            traced.calls << call;
    }
    return traced;
}

TracedSyncs traceSyncBeforeRename(const QString &program, const QStringList &arguments, const QString &fileName,
                                  const QProcessEnvironment &env)
{
    const TracedCalls traced =
        traceCalls(program, arguments,
                   {QStringLiteral("fdatasync"), QStringLiteral("fsync"), QStringLiteral("rename"),
                    QStringLiteral("renameat"), QStringLiteral("renameat2")},
                   env);
    TracedSyncs result{traced.problem, traced.log};
    if (!traced.problem.isEmpty())
        return result;
    const QRegularExpression sync(QStringLiteral("^(fdatasync|fsync)\\("));
    const QRegularExpression rename(
        QStringLiteral("^rename(at2?)?\\(.*[\"/]%1\"(, \\w+)?\\)\\s+= 0").arg(QRegularExpression::escape(fileName)));
    bool synced = false;
    for (const QString &call : traced.calls) {
        if (sync.match(call).hasMatch())
            synced = true;
        if (rename.match(call).hasMatch()) {
            if (!synced)
                result.problem = QStringLiteral("renamed onto %1 before any sync").arg(fileName);
            return result;
        }
    }
    result.problem = QStringLiteral("no rename onto %1").arg(fileName);
    return result;
}
