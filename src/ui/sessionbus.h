// SPDX-License-Identifier: MIT
// A session bus that takes connections and never answers (a stopped bus daemon): Qt waits for
// it without a limit, in the window's notifications and in its own accessibility bridge alike,
// and the window never appears. So the bus is asked first, by a wait of our own with a bound.
#pragma once

// To be called before the application object exists, while the process has one thread. When
// the session bus does not answer within a second, the process is pointed at no bus at all
// (DBUS_SESSION_BUS_ADDRESS, which its children inherit), so that everything finds none at
// once and goes on without it; true then, for the caller to say so. A bus that answers, and an
// address of a kind not asked here, are left as they are.
[[nodiscard]] bool leaveSilentSessionBus();
