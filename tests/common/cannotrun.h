// SPDX-License-Identifier: MIT
// A test that cannot run here, for want of a tool or of something the machine does not allow:
// skipped where someone runs the tests by hand, failed where the suite is the proof (under CI,
// CI=true, as ./test.sh sets it), so that a missing tool never passes for a pass.
#pragma once

#include <QByteArray>
#include <QTest>

// CI set and not "0" or "false", as CI services set it.
[[nodiscard]] inline bool everyTestMustRun()
{
    const QByteArray ci = qgetenv("CI").trimmed().toLower();
    return !ci.isEmpty() && ci != "0" && ci != "false";
}

// Ends the test function as QSKIP does, or fails it under CI.
#define CANNOT_RUN(why)                                                                                                \
    do {                                                                                                               \
        if (everyTestMustRun())                                                                                        \
            QFAIL(QByteArray(QByteArray("cannot run, and CI is set: ") + (why)).constData());                          \
        QSKIP(why);                                                                                                    \
    } while (false)
