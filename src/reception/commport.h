// SPDX-License-Identifier: MIT
// What the receiver needs of an open serial port: non-blocking reads and writes, and a way
// to clear the port's error state so that reading and writing can go on.
#pragma once

#include <QtGlobal>

class CommPort
{
public:
    virtual ~CommPort() = default;

    // Copies up to `count` waiting bytes into `buffer` and returns at once with the number
    // copied: 0 when nothing waits, negative when the line reported an error.
    virtual int ReadComm(quint8 *buffer, int count) = 0;
    // Queues bytes for sending and returns at once; negative on error.
    virtual int WriteComm(const quint8 *bytes, int count) = 0;
    // Returns the port's error word and clears its error state.
    virtual int GetCommError() = 0;
};
