// SPDX-License-Identifier: MIT
// How long a test waits for a condition it is sure to see. Qt's QTRY_* default of 5 s is
// exceeded on a loaded two-core machine (a sanitizer build behind four busy processes runs a
// test ten times slower); the wait ends as soon as the condition holds, so a generous bound
// costs nothing when all is well.
#pragma once

#include <chrono>

inline constexpr int ConditionBoundMs = 60000;

// How often a reconnect watch in a test looks for its device: the test plugs it back when it
// wants, and a quick look finds it at once instead of a second later.
inline constexpr std::chrono::milliseconds TestReconnectInterval{10};
