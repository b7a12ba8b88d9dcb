// SPDX-License-Identifier: MIT
// The transfer protocol receiver: a state machine stepped from the event loop that turns the
// capture device's byte stream into pictures. Each step does one bounded piece of work and
// never waits for the line.
#pragma once

#include "commport.h"
#include "receiverobserver.h"
#include "streamposition.h"

#include "picture/linerenderer.h"
#include "system/failure.h"

#include <QObject>
#include <QString>

#include <array>

inline constexpr qint32 FullPictureBytes = CaptureHeaderBytes + PictureHeight * LineBytes; // 153612

// What the device sends first of each picture.
inline constexpr char SyncString[] = "QORVANT:";

// The bytes the hunt for the synchronisation string has skipped since it began: how many, and
// the first of them, from which the reason that no picture starts can be told.
struct SkippedBytes
{
    static constexpr qsizetype KeptBytes = 2048;

    qint64 count = 0;
    QByteArray first;
};

struct CaptureHeaderRecord
{
    std::array<quint8, CaptureHeaderBytes> bytes{};

    // 12 plus the number of pixel bytes that follow; signed, little-endian.
    [[nodiscard]] qint32 TotalBytes() const;
    // Eight bytes shown in the status panel, not otherwise interpreted.
    [[nodiscard]] const quint8 *InfoBytes() const { return bytes.data() + 4; }
    // "153612 = 1:2:3:4:5:6:7:8"
    [[nodiscard]] QString summary() const;
    // Lines of 640 bytes the total announces, a last short one included; 0 for 12 or less.
    [[nodiscard]] qint64 announcedLines() const;
};

// The receiver tells what happens by its signals, each from inside the step it happens in; the
// reception session passes them on to the window or the console. The per-byte account of a
// trace goes to an observer instead, which costs nothing while there is none.
class Receiver : public QObject
{
    Q_OBJECT

public:
    explicit Receiver(LineRenderer &renderer, QObject *parent = nullptr);

    // One step. Returns whether it made progress (read a byte, changed state or completed a
    // picture), so the caller knows when it may wait for the port instead of stepping again.
    bool ReceiveStep(CommPort &port);

    // A port was just opened with empty queues: the next step starts the hunt for a picture.
    void arm() { ReceiveState = rsArm; }
    // The port is closed: steps do nothing, and a picture under way is abandoned.
    void close() { ReceiveState = rsClosed; }

    // Reports every step to `observer` (nullptr: none); not owned. Unobserved steps cost a
    // pointer test per report, nothing per byte.
    void setObserver(ReceiverObserver *observer);
    // Where the stream is now.
    [[nodiscard]] StreamPosition position() const;
    // What the hunt under way has skipped (nothing outside a hunt).
    [[nodiscard]] const SkippedBytes &skipped() const { return m_skipped; }
    // Tells the observer what an unfinished hunt (its stray bytes) or greeting holds so far,
    // for a stream that ends there.
    void reportUnfinished();

    // Whoever took the picture told by pictureCompleted() is done with it, with the failure
    // of what followed it (empty: none): its last status, "受信待ち" or the failure in its
    // place, is shown now and stays until the next picture's header.
    void pictureHandled(const Failure &failure);

signals:
    // Caption suffix and status panel text.
    void statusChanged(const QString &suffix, const QString &text);
    // The next picture's greeting was found: the last picture is drawn over from here on.
    void pictureStarting();
    // Line `row` (0 to 239) of the picture under way was just drawn into the viewer: whoever
    // shows it repaints that one row.
    void lineDrawn(int row);
    // A picture is complete in `frame` ("受信完了" is shown) and the receiver is armed for the
    // next one; its bytes end at stream offset `end`. Whoever takes it calls pictureHandled()
    // once what follows the picture (the clipboard, saving) has ended, at once or later; one
    // that ends after the next picture's header may go untold, so that its status stays.
    void pictureCompleted(const FrameStore &frame, qint64 end);

private:
    bool stepSync(CommPort &port);
    bool stepLineEnd(CommPort &port);
    bool stepHeader(CommPort &port);
    bool stepData(CommPort &port);
    void completePicture();
    void reportSync();

    quint8 ReceiveState = rsClosed;
    QString SyncWord;
    qint16 SyncLength = 0;
    qint16 SyncIndex = 0;
    // 64-bit so that counting up to any announced total can never overflow.
    qint64 BytesReceived = 0;
    CaptureHeaderRecord CaptureHeader;
    std::array<quint8, LineBytes> LineBuffer{};
    quint8 *ReadPtr = nullptr;
    qint16 ReadLeft = 0;
    // Complete lines of the current picture; lines from the 241st on are counted but have no
    // row, so they are neither drawn nor stored.
    qint32 LineRow = 0;
    // Of the last complete header, until the next one is complete.
    qint64 m_announcedLines = 0;
    // Since the receiver was made.
    qint64 m_picturesCompleted = 0;
    qint64 m_linesDropped = 0;

    LineRenderer &m_renderer;
    ReceiverObserver *m_observer = nullptr;
    qint64 m_streamOffset = 0;
    SkippedBytes m_skipped;
    // Kept only while observed.
    ObservedRun m_hunt;
    ObservedRun m_greeting;
};
