// SPDX-License-Identifier: MIT
#include "syncorder.h"

#include "bounds.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

// Runs a program under strace and judges from the log whether it syncs files to disk before they
// appear under their final names. The log is reduced to a list of successful calls in the order
// they returned, so the checks compare positions in that list. One check wants a file's data
// synced before it is linked in and its folder synced afterwards; the other wants a sync before a
// rename onto a given name. Findings come back as text, and an empty text means the order held.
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
    // Appended after the caller's own options, so that it wins over an earlier detect_leaks among
    // them.
    tracedEnv.insert(QStringLiteral("ASAN_OPTIONS"),
                     env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    QProcess tracer;
    tracer.setProcessEnvironment(tracedEnv);
    tracer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tracer.setStandardOutputFile(QProcess::nullDevice());
    const QStringList command = straceCommand(log, names) + QStringList{program} + arguments;
    tracer.start(command.first(), command.mid(1));
    // strace exits with the traced program's own code, so a program that ran but failed is
    // reported here too.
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
    // Read out in full now: the log is deleted with the temporary folder on return.
    traced.log = QString::fromUtf8(file.readAll());
    traced.calls = callsIn(traced.log);
    return traced;
}

// The parsing relies on these options: -f follows threads and children and, with -o, puts the PID
// before each line; -y prints each descriptor with its path, as in 5</tmp/a>; -s 4096 keeps long
// paths from being cut short.
QStringList straceCommand(const QString &log, const QStringList &names)
{
    // With seccomp-bpf the program stops only at the calls traced, not at each of its reads.
    return {QStandardPaths::findExecutable(QStringLiteral("strace")),
            QStringLiteral("-f"),
            QStringLiteral("--seccomp-bpf"),
            QStringLiteral("-y"),
            QStringLiteral("-s"),
            QStringLiteral("4096"),
            QStringLiteral("-o"),
            log,
            QStringLiteral("-e"),
            QStringLiteral("trace=") + names.join(QLatin1Char(','))};
}

QStringList callsIn(const QString &traceText)
{
    // A call of one thread cut by another's is logged in two parts: "PID name(args <unfinished
    // ...>" and later "PID <... name resumed>rest"; it counts where it returned.
    const QRegularExpression unfinished(QStringLiteral("^(\\d+)\\s+(.*) <unfinished \\.\\.\\.>$"));
    const QRegularExpression resumed(QStringLiteral("^(\\d+)\\s+<\\.\\.\\. \\w+ resumed>(.*)$"));
    const QRegularExpression whole(QStringLiteral("^(\\d+)\\s+(\\w+\\(.*)$"));
    // Failed calls (= -1 ENOENT ...) and lines about signals or exits do not end this way, so they
    // drop out.
    const QRegularExpression succeeded(QStringLiteral("\\)\\s+= (\\d+)$"));
    QStringList calls;
    // Keyed by PID; a thread is inside one call at a time, so one entry each is enough. "12
    // fsync(5</a> <unfinished ...>" and "12 <... fsync resumed>) = 0" join to "fsync(5</a>) = 0".
    QHash<QString, QString> cut;
    for (const QString &line : traceText.split(QLatin1Char('\n'))) {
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
            calls << call;
    }
    return calls;
}

// Returns the first breach found, or an empty text. The paths must be in the order they were
// linked, since each file's sync is looked for only after the link before it.
QString checkSyncedLinks(const QStringList &calls, const QStringList &paths,
                         const std::function<QString(const QString &path)> &told)
{
    // Index of the first match in [from, to), or -1.
    const auto find = [&calls](const QRegularExpression &call, qsizetype from, qsizetype to) {
        for (qsizetype i = from; i < to; ++i) {
            if (call.match(calls.at(i)).hasMatch())
                return i;
        }
        return qsizetype(-1);
    };
    qsizetype previousLink = 0;
    for (const QString &path : paths) {
        const QString escaped = QRegularExpression::escape(path);
        // Straight from the descriptor, or by its /proc path on older kernels.
        const QRegularExpression link(
            QStringLiteral(
                "^linkat\\((?:(\\d+)<[^>]*>(?:\\(deleted\\))?, \"\"|AT_FDCWD<[^>]*>, \"/proc/self/fd/(\\d+)\").*\"%1\"")
                .arg(escaped));
        const qsizetype linked = find(link, 0, calls.size());
        if (linked < 0)
            return QStringLiteral("%1 was not linked in").arg(path);
        // Without a pattern from `told`, the folder's sync may come anywhere up to the end of the
        // trace.
        qsizetype toldAt = calls.size();
        if (told) {
            toldAt = find(QRegularExpression(told(escaped)), linked + 1, calls.size());
            if (toldAt < 0)
                return QStringLiteral("%1 was not told after its link").arg(path);
        }
        // Only one of the two alternatives matched, so one capture is empty and joining them gives
        // the descriptor's number.
        const QRegularExpressionMatch linkedFd = link.match(calls.at(linked));
        const QString fd = linkedFd.captured(1) + linkedFd.captured(2);
        // Starting at the previous link keeps an earlier file's sync from counting when its
        // descriptor number is used again. The "<" keeps 7 from matching 70.
        if (find(QRegularExpression(QStringLiteral("^fdatasync\\(%1<").arg(fd)), previousLink, linked) < 0)
            return QStringLiteral("%1 linked in before its data was synced").arg(path);
        const QString folder = QRegularExpression::escape(path.left(path.lastIndexOf(QLatin1Char('/'))));
        if (find(QRegularExpression(QStringLiteral("^fsync\\(\\d+<%1>\\)").arg(folder)), linked, toldAt) < 0)
            return told ? QStringLiteral("%1 told before its folder was synced").arg(path)
                        : QStringLiteral("%1: its folder was not synced after its link").arg(path);
        previousLink = linked;
    }
    return {};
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
    // The name must be the whole last component of the last path, followed at most by a flags
    // word: for a.ini, "/x/a.ini" matches but "/x/ba.ini" does not, nor does a rename away from
    // a.ini.
    const QRegularExpression rename(
        QStringLiteral("^rename(at2?)?\\(.*[\"/]%1\"(, \\w+)?\\)\\s+= 0").arg(QRegularExpression::escape(fileName)));
    bool synced = false;
    for (const QString &call : traced.calls) {
        if (sync.match(call).hasMatch())
            synced = true;
        // The first rename onto the name settles the result; later ones are not looked at.
        if (rename.match(call).hasMatch()) {
            if (!synced)
                result.problem = QStringLiteral("renamed onto %1 before any sync").arg(fileName);
            return result;
        }
    }
    result.problem = QStringLiteral("no rename onto %1").arg(fileName);
    return result;
}
