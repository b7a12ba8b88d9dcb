// SPDX-License-Identifier: MIT
// Signals whose default action would end a program in the middle of a save. Installed first
// thing in every program's main, before any thread or descriptor exists.
#pragma once

// A write past the file-size limit (ulimit -f) comes back short and is reported, instead of
// SIGXFSZ ending the process; a write to a pipe or socket whose reader has gone (a script's
// `| head`, an X server that ended) fails with EPIPE, instead of SIGPIPE ending the process.
// SIGPIPE gets a handler that does nothing rather than SIG_IGN, which programs started from
// here would inherit.
void installProcessGuards();

// Qt's drawing code spreads large fills and image draws over the global thread pool. Left as
// it is, the pool keeps up to one thread per core, each with a descriptor of its own, and makes
// them anew after 30 s idle: under a tight descriptor limit (ulimit -n) a picture's save then
// fails for want of one, and a thread made once none is left ends the process (Qt cannot run
// its event dispatcher without one). This keeps one thread, made here, before the window
// takes any descriptor of its own. Call once the application object exists.
void keepOneWorkerThread();
