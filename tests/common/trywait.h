// SPDX-License-Identifier: MIT
// Waits on a condition within ConditionBoundMs, as Qt's QTRY_* macros do, but looking at it
// after every pass of the event loop (at most 10 ms apart, QTest::qWaitFor) instead of every
// 50 ms: a test made of many short waits spent most of its time between two looks. On the
// bound the condition is checked once more, and a failure says what QVERIFY or QCOMPARE says.
#pragma once

#include "bounds.h"

#include <QTest>

#define TRY_VERIFY(expr)                                                                                               \
    do {                                                                                                               \
        (void)QTest::qWaitFor([&] { return bool(expr); }, ConditionBoundMs);                                           \
        QVERIFY(expr);                                                                                                 \
    } while (false)

#define TRY_VERIFY2(expr, message)                                                                                     \
    do {                                                                                                               \
        (void)QTest::qWaitFor([&] { return bool(expr); }, ConditionBoundMs);                                           \
        QVERIFY2(expr, message);                                                                                       \
    } while (false)

#define TRY_COMPARE(actual, expected)                                                                                  \
    do {                                                                                                               \
        (void)QTest::qWaitFor([&] { return (actual) == (expected); }, ConditionBoundMs);                               \
        QCOMPARE(actual, expected);                                                                                    \
    } while (false)
