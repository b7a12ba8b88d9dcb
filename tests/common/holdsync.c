// SPDX-License-Identifier: MIT
// A slow disk under the test's control, preloaded into a program: the first sync of a file in
// the folder LUMIDEX_TEST_HOLD_FOLDER waits on the FIFO LUMIDEX_TEST_HOLD_FIFO. It opens the
// FIFO for reading, so the test's opening for writing returns once the write is held; it goes
// on when the test writes a byte (or closes the FIFO). Later syncs pass at once.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static atomic_int held;

static void holdIfAsked(int fd)
{
    const char *folder = getenv("LUMIDEX_TEST_HOLD_FOLDER");
    const char *fifo = getenv("LUMIDEX_TEST_HOLD_FIFO");
    if (!folder || !fifo || atomic_load(&held))
        return;
    char link[64];
    char target[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, target, sizeof target - 1);
    if (length <= 0)
        return;
    target[length] = '\0';
    const size_t prefix = strlen(folder);
    if (strncmp(target, folder, prefix) != 0 || target[prefix] != '/' || atomic_exchange(&held, 1))
        return;
    const int wait = open(fifo, O_RDONLY | O_CLOEXEC);
    if (wait < 0)
        return;
    char go;
    while (read(wait, &go, 1) < 0)
        ;
    close(wait);
}

int fdatasync(int fd)
{
    holdIfAsked(fd);
    int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
    return real(fd);
}

int fsync(int fd)
{
    holdIfAsked(fd);
    int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    return real(fd);
}
