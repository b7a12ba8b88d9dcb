/* SPDX-License-Identifier: MIT */
/* The floor for bulk conversion: only writes COUNT files of 230454 bytes into FOLDER. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: floor_write FOLDER COUNT\n");
        return 2;
    }
    static char bytes[230454];
    memset(bytes, 0x5a, sizeof bytes);
    const int count = atoi(argv[2]);
    char path[4096];
    for (int i = 0; i < count; ++i) {
        snprintf(path, sizeof path, "%s/%04d.BMP", argv[1], i);
        const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (fd < 0 || write(fd, bytes, sizeof bytes) != (ssize_t)sizeof bytes || close(fd) != 0) {
            perror(path);
            return 1;
        }
    }
    return 0;
}
