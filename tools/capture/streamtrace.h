// SPDX-License-Identifier: MIT
// The receiver's own account of a stream, one event a line on standard output: where each
// thing happened (the byte offset, and from a port the time since opening), what the hunt
// skipped, the greeting, the header, every 20th line and the last, what was dropped, each
// picture and its file; then a summary. It only prints what the receiver reports.
// The account is the same English in every language: it goes to the device's developers and
// to scripts, so its words must not change with the user's locale.
#pragma once

#include "picture/bitmapfile.h"
#include "reception/receiverobserver.h"

#include <QElapsedTimer>
#include <QString>

#include <functional>

class ReceptionSession;

class StreamTrace : public ReceiverObserver
{
public:
    // `shownPath` gives the bytes to print for a saved file's path.
    explicit StreamTrace(std::function<QByteArray(const QString &)> shownPath);

    // From now on each line also carries the time since this call.
    void startClock();
    // Prints what is still held back and the summary of what `reception` took.
    void finish(ReceptionSession &reception);

    void strayBytesSkipped(qint64 offset, qint64 count, const QByteArray &first) override;
    void syncFound(qint64 offset) override;
    void greetingReceived(qint64 offset, qint64 count, const QByteArray &first, bool ended) override;
    void replySent(qint64 offset, bool sent) override;
    void headerReceived(qint64 offset, const CaptureHeaderRecord &header) override;
    void lineReceived(qint64 offset, qint32 line, bool drawn) override;
    void lineCutShort(qint64 offset, qint32 line, int bytes) override;
    void pictureCompleted(qint64 offset, qint64 number) override;
    // The automatic save of the picture whose bytes ended at `offset`.
    void saveSettled(qint64 offset, const SaveResult &result);

    // The bytes as text: printable ASCII as it is, the rest as escapes.
    [[nodiscard]] static QString escaped(const QByteArray &bytes);

private:
    void print(qint64 offset, const QString &text);
    void print(qint64 offset, const QByteArray &text);
    void printPlain(const QString &text);
    void flushHeldBack();

    std::function<QByteArray(const QString &)> m_shownPath;
    QElapsedTimer m_clock;
    qint64 m_announced = 0;
    // The last line not printed yet (every 20th is), so the last of a picture can be.
    qint64 m_heldLineOffset = -1;
    qint32 m_heldLine = 0;
    // A run of lines past the 240th, printed as one.
    qint64 m_dropOffset = -1;
    qint32 m_firstDropped = 0;
    qint32 m_lastDropped = 0;

    // Pictures and dropped lines the receiver counts itself.
    qint64 m_strayBytes = 0;
    qint64 m_linesCutShort = 0;
    qint64 m_savesFailed = 0;
};
