// SPDX-License-Identifier: MIT
// The one door to reception, for the window and the capture tool alike: it opens a port (or
// plays a recorded stream), steps the receiver from the event loop, waits for a lost device
// to come back and follows the progress of the picture under way, and says what happened by
// its signals. The link, the driver and the reconnect watch stay inside; the picture is drawn
// into the caller's renderer, and what follows a completed picture is the caller's, who says
// when it is done with pictureHandled().
#pragma once

#include "nopicturewatch.h"
#include "receivedriver.h"
#include "receiver.h"
#include "receptionprogress.h"
#include "reconnectwatch.h"
#include "seriallink.h"

#include <QObject>

#include <chrono>
#include <memory>

class LineRenderer;

class ReceptionSession : public QObject
{
    Q_OBJECT

public:
    // Lines are drawn into `renderer`, which outlives the session; `clock` is the progress's
    // (unset: the system's monotonic one).
    explicit ReceptionSession(LineRenderer &renderer, ReceptionProgress::Clock clock = {}, QObject *parent = nullptr);

    // Where the devices present are listed; unset: as the system finds them.
    void setDeviceLister(std::shared_ptr<const SerialDeviceLister> devices);
    // How often a lost device is looked for.
    void setReconnectInterval(std::chrono::milliseconds interval);
    // The port names the user picks from, and the devices they stand for.
    [[nodiscard]] PortMap &portMap() { return m_link.portMap; }
    // The trace told every step (nullptr: none); not owned.
    void setTrace(ReceiverObserver *trace) { m_receiver.setObserver(trace); }

    // Opens `name` at `bitRate` with empty queues; the receiver hunts for a picture once
    // started. On failure no port stays open.
    Failure open(const QString &name, qint32 bitRate);
    // The number of the port opened last.
    [[nodiscard]] qint16 portId() const { return m_portId; }
    // The steps read the open port through `port` (a wrapper around it, not owned) from now
    // on; before start(). The open port itself, to be wrapped, is link().
    void readThrough(CommPort &port) { m_driver.setPort(port); }
    [[nodiscard]] CommPort &link() { return m_link; }
    // Steps begin.
    void start();
    // Opens and starts; the failure as open() gives it.
    Failure start(const QString &name, qint32 bitRate);
    // Reads `recording` (not owned) from its start, as an opened port at `bitRate` would be.
    void play(CommPort &recording, qint32 bitRate);
    // Reception ends: no step runs, the port is closed and a picture under way abandoned, a
    // lost device is no longer waited for. A recording is left where it was, so that
    // position() tells where it was given up.
    void stop();
    // While paused no step runs; bytes wait in the port's queue.
    void pause(bool paused) { m_driver.setPaused(paused); }
    [[nodiscard]] bool paused() const { return m_driver.paused(); }
    // After lost(): the picture under way is abandoned, the port closed, and the device is
    // waited for under the same name and bit rate; back() says when it is open again.
    void waitForReturn();
    [[nodiscard]] bool waitingForReturn() const { return m_reconnect.waiting(); }

    // Where the stream is now.
    [[nodiscard]] StreamPosition position() const { return m_receiver.position(); }
    [[nodiscard]] const ReceptionProgress &progress() const { return m_progress; }
    // Closes the rate's window once it has lasted long enough; call it regularly.
    void sampleRate() { m_progress.sample(); }
    // Whether the device holds CTS raised (it may send); false when unknown.
    [[nodiscard]] bool clearToSend() { return m_link.clearToSend(); }
    // Tells the trace what an unfinished hunt or greeting holds so far.
    void reportUnfinished() { m_receiver.reportUnfinished(); }
    // Whoever took the last completed picture is done with it, with the failure of what
    // followed it (empty: none); its last status follows at once (Receiver::pictureHandled()).
    void pictureHandled(const Failure &failure) { m_receiver.pictureHandled(failure); }

signals:
    // What the receiver tells, from inside the step it happens in (Receiver's signals).
    void statusChanged(const QString &suffix, const QString &text);
    void pictureStarting();
    void lineDrawn(int row);
    void pictureCompleted(const FrameStore &frame, qint64 end);
    // Steps made progress, which progress() has followed; also at once after each completed
    // picture.
    void progressed();
    // A step found nothing to read: a recording is used up.
    void starved();
    // The line is gone (device unplugged, far end of a pseudo-terminal closed).
    void lost();
    // The device waited for is open again and reception goes on.
    void back(qint16 portId);
    // The device waited for is there but does not open; said once for each new reason.
    void stillWaiting(const QString &reason);
    // Bytes arrive and no picture starts.
    void noPicture(const NoPictureFinding &finding);

private:
    Receiver m_receiver;
    SerialLink m_link;
    ReceiveDriver m_driver;
    ReconnectWatch m_reconnect;
    ReceptionProgress m_progress;
    NoPictureWatch m_noPicture;
    QString m_name;
    qint32 m_bitRate = 0;
    qint16 m_portId = -1;
    bool m_playing = false;
};
