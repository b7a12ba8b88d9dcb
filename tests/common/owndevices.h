// SPDX-License-Identifier: MIT
// A /dev of the test's own, so that no test opens the machine's own devices (its /dev/ttyS*):
// a command runs in a mount namespace (a user namespace too where the tests do not run as
// root) whose /dev holds only null, zero, full, random, urandom, tty, a pty instance of its
// own and shm. The test then puts there what it plays, as links to its pseudo-terminals.
// The lock folder for serial ports is the namespace's own too (ownLockFolders).
#pragma once

#include <QString>
#include <QStringList>

#include <unistd.h>

// Set in the command's environment, so that a test program run again in there knows it.
inline constexpr char OwnDevicesVariable[] = "LUMIDEX_TEST_OWN_DEV";

[[nodiscard]] inline bool inOwnDevices()
{
    return qEnvironmentVariableIsSet(OwnDevicesVariable);
}

// A shell command, for a mount namespace, that gives it a folder of serial port locks
// (LCK..NAME) of its own: its devices take the names of other namespaces' and of the
// machine's, and a lock taken on one of those would make the port look busy.
[[nodiscard]] inline QString ownLockFolders()
{
    return QStringLiteral(" { for lock in $(realpath -e /var/lock /run/lock 2>/dev/null | sort -u); do"
                          " mount -t tmpfs none \"$lock\" || exit 1; done; }");
}

// The program and arguments that run `command` with a /dev of its own (through unshare).
[[nodiscard]] inline QStringList withOwnDevices(const QStringList &command)
{
    const QString setup =
        QStringLiteral(
            "d=$(mktemp -d) && mount -t tmpfs -o mode=755 none \"$d\""
            " && for n in null zero full random urandom tty; do"
            " touch \"$d/$n\" && mount --bind \"/dev/$n\" \"$d/$n\" || exit 1; done"
            " && mkdir \"$d/pts\" \"$d/shm\" && mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "
            "\"$d/pts\""
            " && ln -s pts/ptmx \"$d/ptmx\" && mount -t tmpfs none \"$d/shm\" && mount --rbind \"$d\" /dev &&")
        + ownLockFolders() + QStringLiteral(" && export LUMIDEX_TEST_OWN_DEV=1 && exec \"$@\"");
    QStringList arguments{QStringLiteral("unshare")};
    if (::geteuid() != 0)
        arguments << QStringLiteral("--user") << QStringLiteral("--map-root-user");
    arguments << QStringLiteral("--mount") << QStringLiteral("sh") << QStringLiteral("-c") << setup
              << QStringLiteral("sh");
    return arguments + command;
}
