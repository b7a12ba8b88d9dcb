// A recording replayed as a port whose receive queue already holds every byte: reads take
// from memory at once, replies succeed and go nowhere.
#pragma once

#include "reception/commport.h"

#include <QByteArray>
#include <QFile>
#include <QString>

class MemoryPort : public CommPort
{
public:
    MemoryPort() = default;
    ~MemoryPort() override;
    MemoryPort(const MemoryPort &) = delete;
    MemoryPort &operator=(const MemoryPort &) = delete;

    // Maps a regular file; reads a pipe, a terminal or standard input ("-") whole. Empty on
    // success, otherwise why the file cannot be read.
    [[nodiscard]] QString load(const QString &fileName);
    // Replays `bytes`, for tests and callers that have the recording in memory already.
    void setBytes(const QByteArray &bytes);

    int ReadComm(quint8 *buffer, int count) override;
    int WriteComm(const quint8 *bytes, int count) override;
    int GetCommError() override { return 0; }

    [[nodiscard]] qint64 size() const { return m_size; }
    [[nodiscard]] qint64 position() const { return m_position; }
    [[nodiscard]] bool exhausted() const { return m_position >= m_size; }

private:
    QFile m_file; // kept open while it is mapped
    void *m_mapping = nullptr; // our own mapping of the whole file, when there is one
    QByteArray m_owned;
    const uchar *m_data = nullptr;
    qint64 m_size = 0;
    qint64 m_position = 0;
};
