// SPDX-License-Identifier: MIT
// The transfer protocol receiver: a state machine stepped from the event loop that turns the
// capture device's byte stream into pictures. Each step does one bounded piece of work and
// never waits for the line.
#pragma once

#include "commport.h"
#include "picture/autosave.h"
#include "receiverobserver.h"
#include "streamposition.h"

#include <QString>

#include <array>

class LineRenderer;

inline constexpr qint32 FullPictureBytes = CaptureHeaderBytes + 240 * 640; // 153612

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

// What the receiver needs of the window (or of a headless host).
class ReceiverHost
{
public:
    virtual ~ReceiverHost() = default;
    // Caption suffix and status panel text.
    virtual void SetStatus(const QString &suffix, const QString &text) = 0;
    // The Save button's enabled state.
    virtual void setSaveEnabled(bool enabled) = 0;
    // Whether automatic saving is ticked, read when a picture completes.
    [[nodiscard]] virtual bool autoSaveChecked() const = 0;
    // The save folder text, to which the automatic name is appended directly.
    [[nodiscard]] virtual QString saveDirName() const = 0;
    // Puts the viewer picture on the clipboard.
    virtual void copyViewerToClipboard() = 0;
    // A completed picture was saved automatically to `path`.
    virtual void pictureSaved(const QString & /*path*/) { }
    // The automatic save of a completed picture to `path` failed; `reason` is the status text
    // that says so.
    virtual void pictureSaveFailed(const QString & /*path*/, const QString & /*reason*/) { }
    // The same, with the system's word for the failure where it has one ("Too many open
    // files"; empty otherwise). Unless a host wants it, it hears of the failure as above.
    virtual void pictureSaveFailed(const QString &path, const QString &reason, const QString & /*systemReason*/)
    {
        pictureSaveFailed(path, reason);
    }
};

class Receiver
{
public:
    Receiver(LineRenderer &renderer, ReceiverHost &host);
    Receiver(const Receiver &) = delete;
    Receiver &operator=(const Receiver &) = delete;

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
    // Tells the observer what an unfinished hunt (its stray bytes) or greeting holds so far,
    // for a stream that ends there.
    void reportUnfinished();

    // Names and writes the automatic saves; its clock and format can be set.
    AutoSaveNamer autoSaveNamer;
    // Automatic saves are written in the completing step unless handed to `writer` (not
    // owned). Handed over, a picture's last status ("受信待ち" or the failure) and its saved or
    // failed report come when the save has ended, possibly after the next picture's first
    // status: a host that shows them in sequence holds its output back until then.
    void setSaveWriter(AutoSaveWriter *writer) { m_saveWriter = writer; }

private:
    bool stepSync(CommPort &port);
    bool stepLineEnd(CommPort &port);
    bool stepHeader(CommPort &port);
    bool stepData(CommPort &port);
    void completePicture();
    void settleSave(const AutoSaveName &name, const AutoSaveResult &saved, qint64 offset);
    void reportSync();

    quint8 ReceiveState = rsClosed;
    QString SyncWord;
    qint16 SyncLength = 0;
    qint16 SyncIndex = 0;
    // 64-bit so that counting up to any announced total can never overflow.
    qint64 BytesReceived = 0;
    CaptureHeaderRecord CaptureHeader;
    std::array<quint8, 640> LineBuffer{};
    quint8 *ReadPtr = nullptr;
    qint16 ReadLeft = 0;
    // Complete lines of the current picture; lines from the 241st on are counted but have no
    // row, so they are neither drawn nor stored.
    qint32 LineRow = 0;
    // Since the receiver was made.
    qint64 m_picturesCompleted = 0;
    qint64 m_linesDropped = 0;

    LineRenderer &m_renderer;
    ReceiverHost &m_host;
    ReceiverObserver *m_observer = nullptr;
    AutoSaveWriter *m_saveWriter = nullptr;
    qint64 m_streamOffset = 0;
    // Kept only while observed.
    ObservedRun m_hunt;
    ObservedRun m_greeting;
};
