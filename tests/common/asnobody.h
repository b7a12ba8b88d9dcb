// SPDX-License-Identifier: MIT
// Permission bits do not bind root: where the tests run as root (as in CI), a case about a
// read-only folder runs again in a child as the user nobody (65534, in no group but its own),
// through setpriv, instead of being skipped. The child's temporary files go in nobody's own
// temporary folder (it has no TMPDIR), since ours may be closed to it.
#pragma once

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QTest>

#include <unistd.h>

inline constexpr char AsNobodyVariable[] = "LUMIDEX_TEST_AS_NOBODY";

// The current case must run again as nobody: the tests run as root, and this is not the child.
[[nodiscard]] inline bool mustRunAsNobody()
{
    return ::geteuid() == 0 && !qEnvironmentVariableIsSet(AsNobodyVariable);
}

// Runs the current test function's current row in the child; empty once it passed there,
// else what the child printed.
[[nodiscard]] inline QString runAsNobody()
{
    const QString function = QString::fromLatin1(QTest::currentTestFunction());
    const QString tag = QString::fromUtf8(QTest::currentDataTag());
    const QString selected = tag.isEmpty() ? function : function + QLatin1Char(':') + tag;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(AsNobodyVariable), QStringLiteral("1"));
    env.remove(QStringLiteral("TMPDIR"));
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    env.insert(QStringLiteral("HOME"), QStringLiteral("/nonexistent"));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("setpriv"),
                {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                 QCoreApplication::applicationFilePath(), selected});
    if (!child.waitForStarted())
        return QStringLiteral("setpriv (util-linux) did not start: ") + child.errorString();
    if (!child.waitForFinished(60000))
        return QStringLiteral("the case did not end as nobody");
    const QString said = QString::fromLocal8Bit(child.readAll());
    // Passed, not skipped.
    const QRegularExpression passed(
        QStringLiteral("^PASS   : \\w+::%1\\(%2\\)$").arg(function, QRegularExpression::escape(tag)),
        QRegularExpression::MultilineOption);
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0 || !passed.match(said).hasMatch())
        return said;
    return {};
}

// In a test function: as root, runs the case as nobody and ends it with the child's result.
#define RUN_AS_NOBODY_WHERE_ROOT()                                                                                     \
    do {                                                                                                               \
        if (mustRunAsNobody()) {                                                                                       \
            const QString failure = runAsNobody();                                                                     \
            QVERIFY2(failure.isEmpty(), qPrintable(failure));                                                          \
            return;                                                                                                    \
        }                                                                                                              \
    } while (false)
