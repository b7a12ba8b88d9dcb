// SPDX-License-Identifier: MIT
// Passes a port through unchanged and appends every byte that a read returns to a file, so a
// session can be replayed later with --input. A write that fails (a full disk) ends the
// recording there, with its reason told at once; reception goes on.
#pragma once

#include "reception/commport.h"
#include "system/failure.h"

#include <QFile>
#include <QString>

#include <functional>

class RecordingPort : public CommPort
{
public:
    // `failed` hears, once, why the recording stopped: the file and the system's reason.
    RecordingPort(CommPort &inner, std::function<void(const QString &)> failed);
    RecordingPort(const RecordingPort &) = delete;
    RecordingPort &operator=(const RecordingPort &) = delete;

    // Fails when the file cannot be written.
    Failure open(const QString &fileName);
    // Closes the file; fails, for the reason `failed` was told, when a byte went unwritten.
    Failure finish();

    int ReadComm(quint8 *buffer, int count) override;
    int WriteComm(const quint8 *bytes, int count) override { return m_inner.WriteComm(bytes, count); }
    int GetCommError() override { return m_inner.GetCommError(); }

    [[nodiscard]] qint64 bytesRecorded() const { return m_recorded; }

private:
    CommPort &m_inner;
    QFile m_file;
    qint64 m_recorded = 0;
    qint64 m_sizeLimit = -1; // the file-size limit at opening; -1: none
    std::function<void(const QString &)> m_failed;
    Failure m_writeFailure;
};
