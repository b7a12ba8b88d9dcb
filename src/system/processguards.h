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
