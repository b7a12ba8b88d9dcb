// SPDX-License-Identifier: MIT
// A recording replayed as a port whose receive queue already holds every byte: reads take
// from the recording at once, replies succeed and go nowhere. The recording is read in
// bounded chunks as the replay goes, so memory stays the same at any length.
#pragma once

#include "reception/commport.h"
#include "system/failure.h"

#include <QByteArray>
#include <QString>

class MemoryPort : public CommPort
{
public:
    // Bytes read from the recording at a time; a few pictures' worth.
    static constexpr int ChunkBytes = 1 << 20;

    MemoryPort() = default;
    ~MemoryPort() override;
    MemoryPort(const MemoryPort &) = delete;
    MemoryPort &operator=(const MemoryPort &) = delete;

    // Opens a file, a pipe, a terminal or standard input ("-"); fails when it cannot be read.
    Failure load(const QString &fileName);

    // Nothing waiting (0) means the recording is used up; a read failure on the way gives -1
    // and readFailure() says why.
    int ReadComm(quint8 *buffer, int count) override;
    int WriteComm(const quint8 *bytes, int count) override;
    int GetCommError() override { return 0; }

    [[nodiscard]] qint64 position() const { return m_position; }
    // Why the recording could not be read to its end; nothing when it could.
    [[nodiscard]] const Failure &readFailure() const { return m_failure; }

private:
    [[nodiscard]] bool refill();

    int m_fd = -1;
    bool m_ownsFd = false;
    QString m_shownName;
    QByteArray m_chunk;
    int m_chunkPosition = 0;
    int m_chunkLength = 0;
    qint64 m_position = 0;
    bool m_atEnd = false;
    Failure m_failure;
};
