// SPDX-License-Identifier: MIT
// Passes a port through unchanged and appends every byte that a read returns to a file, so a
// session can be replayed later with --input.
#pragma once

#include "reception/commport.h"

#include <QFile>
#include <QString>

class RecordingPort : public CommPort
{
public:
    explicit RecordingPort(CommPort &inner);
    RecordingPort(const RecordingPort &) = delete;
    RecordingPort &operator=(const RecordingPort &) = delete;

    // Empty on success, otherwise why the file cannot be written.
    [[nodiscard]] QString open(const QString &fileName);
    // Closes the file; empty when every byte was written.
    [[nodiscard]] QString finish();

    int ReadComm(quint8 *buffer, int count) override;
    int WriteComm(const quint8 *bytes, int count) override { return m_inner.WriteComm(bytes, count); }
    int GetCommError() override { return m_inner.GetCommError(); }

    [[nodiscard]] qint64 bytesRecorded() const { return m_recorded; }

private:
    CommPort &m_inner;
    QFile m_file;
    qint64 m_recorded = 0;
    bool m_writeFailed = false;
    QString m_writeError;
};
