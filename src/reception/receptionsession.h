// SPDX-License-Identifier: MIT
// The reception graph the window and the capture tool share, built and wired in one place:
// the renderer that draws and stores the lines, the receiver, the serial link it reads, the
// driver that steps it from the event loop, the watch that reopens a lost device, the
// progress of the picture under way, and the watch for bytes that bring no picture. The host adds what it shows and
// decides when to stop.
#pragma once

#include "nopicturewatch.h"
#include "receivedriver.h"
#include "receiver.h"
#include "receptionprogress.h"
#include "reconnectwatch.h"
#include "seriallink.h"

#include "picture/linerenderer.h"

class ReceptionSession
{
public:
    // `host` is what the receiver asks of its window; `clock` is the progress's (unset: the
    // system's monotonic one). The progress follows the receiver until another observer does.
    explicit ReceptionSession(ReceiverHost &host, ReceptionProgress::Clock clock = {});
    ReceptionSession(const ReceptionSession &) = delete;
    ReceptionSession &operator=(const ReceptionSession &) = delete;

    [[nodiscard]] LineRenderer &renderer() { return m_renderer; }
    [[nodiscard]] const LineRenderer &renderer() const { return m_renderer; }
    [[nodiscard]] Receiver &receiver() { return m_receiver; }
    [[nodiscard]] const Receiver &receiver() const { return m_receiver; }
    [[nodiscard]] SerialLink &link() { return m_link; }
    [[nodiscard]] ReceiveDriver &driver() { return m_driver; }
    [[nodiscard]] ReconnectWatch &reconnect() { return m_reconnect; }
    [[nodiscard]] ReceptionProgress &progress() { return m_progress; }
    [[nodiscard]] const ReceptionProgress &progress() const { return m_progress; }
    // Says when bytes arrive and no picture starts; it follows every opened port by itself.
    [[nodiscard]] NoPictureWatch &noPicture() { return m_noPicture; }

    // The driver steps the receiver over `port` instead of the link (not owned): a wrapper
    // around the link, or a recorded stream. Only while reception is off.
    void readFrom(CommPort &port) { m_driver.setPort(port); }

private:
    LineRenderer m_renderer;
    Receiver m_receiver;
    SerialLink m_link;
    ReceiveDriver m_driver;
    ReconnectWatch m_reconnect;
    ReceptionProgress m_progress;
    NoPictureWatch m_noPicture;
};
