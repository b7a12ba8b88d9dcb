// SPDX-License-Identifier: MIT
// Saves a picture as the window's Save button does, in a process of its own, so that a test can
// run it as an ordinary user and under limits of its own:
//   picture-savehelper PATH BYTE
// writes a picture whose every pixel byte is BYTE to PATH and prints the status panel text of
// a failure (nothing when saved).
#include "picture/bitmapfile.h"

#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char *argv[])
{
    if (argc != 3)
        return 2;
    FrameStore frame;
    if (!frame.allocate())
        return 1;
    std::memset(frame.data(), std::atoi(argv[2]), FrameStoreBytes);
    const QString failure = SaveBitmap(QString::fromLocal8Bit(argv[1]), frame).failure().text();
    std::fputs(failure.toUtf8().constData(), stdout);
    return 0;
}
