// SPDX-License-Identifier: MIT
// A slow disk under the test's control, preloaded into a program: the first sync of a file in
// the folder LUMIDEX_TEST_HOLD_FOLDER waits on the FIFO LUMIDEX_TEST_HOLD_FIFO. It opens the
// FIFO for reading, so the test's opening for writing returns once the write is held; it goes
// on when the test writes a byte (or closes the FIFO). Later syncs pass at once. With
// LUMIDEX_TEST_HOLD_AT=exchange it is instead the first swap of two names in that folder
// (renameat2 with RENAME_EXCHANGE) that waits: the moment after the program has looked at the
// file it replaces.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static atomic_int held;

// Whether the hold is at the swap rather than at the sync.
static int holdsTheSwap(void)
{
    const char *at = getenv("LUMIDEX_TEST_HOLD_AT");
    return at && strcmp(at, "exchange") == 0;
}

// Waits on the FIFO, once, when `path` is `folder` itself (`inside` 0) or a file in it.
static void holdIfAsked(const char *path, int inside)
{
    const char *folder = getenv("LUMIDEX_TEST_HOLD_FOLDER");
    const char *fifo = getenv("LUMIDEX_TEST_HOLD_FIFO");
    if (!folder || !fifo || atomic_load(&held))
        return;
    const size_t prefix = strlen(folder);
    if (strncmp(path, folder, prefix) != 0 || path[prefix] != (inside ? '/' : '\0') || atomic_exchange(&held, 1))
        return;
    const int wait = open(fifo, O_RDONLY | O_CLOEXEC);
    if (wait < 0)
        return;
    char go;
    while (read(wait, &go, 1) < 0)
        ;
    close(wait);
}

// The path the descriptor `fd` was opened with, in `target`; 0 when there is none.
static int pathOf(int fd, char *target, size_t size)
{
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, target, size - 1);
    if (length <= 0)
        return 0;
    target[length] = '\0';
    return 1;
}

static void holdSyncIfAsked(int fd)
{
    char target[4096];
    if (!holdsTheSwap() && pathOf(fd, target, sizeof target))
        holdIfAsked(target, 1);
}

int fdatasync(int fd)
{
    holdSyncIfAsked(fd);
    int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
    return real(fd);
}

int fsync(int fd)
{
    holdSyncIfAsked(fd);
    int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    return real(fd);
}

int renameat2(int oldFolder, const char *oldName, int newFolder, const char *newName, unsigned int flags)
{
    // The program names both files relative to the folder it holds open.
    char folder[4096];
    if ((flags & RENAME_EXCHANGE) && holdsTheSwap() && newName[0] != '/' && pathOf(newFolder, folder, sizeof folder))
        holdIfAsked(folder, 0);
    int (*real)(int, const char *, int, const char *, unsigned int) =
        (int (*)(int, const char *, int, const char *, unsigned int))dlsym(RTLD_NEXT, "renameat2");
    return real(oldFolder, oldName, newFolder, newName, flags);
}
