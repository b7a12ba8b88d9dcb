// SPDX-License-Identifier: MIT
// The serial port link: opens the chosen port with the program's fixed line settings
// (the bit rate, 8N1, RTS/CTS flow control), empties its queues, says that it opened or
// closed it, and offers the open port to the receiver as its CommPort.
#pragma once

#include "commport.h"
#include "serialdevices.h"
#include "serialline/portmap.h"
#include "system/failure.h"

#include <QObject>
#include <QSerialPort>

#include <memory>
#include <optional>

class SerialLink : public QObject, public CommPort
{
    Q_OBJECT

public:
    // Bytes held in our read buffer; beyond it the kernel's queue fills and holds the device
    // through RTS.
    static constexpr qint64 ReceiveQueueBytes = 4096;

    explicit SerialLink(QObject *parent = nullptr);
    ~SerialLink() override;

    // True on failure, which says why in words a user can act on (no port stays open then); on
    // success `portId` is written and opened() is emitted before the call returns.
    Failure OpenPort(const QString &name, qint32 bitRate, qint16 &portId);
    // True when there was no open port to close; closed() is emitted in every case.
    bool ClosePort();

    int ReadComm(quint8 *buffer, int count) override;
    int WriteComm(const quint8 *bytes, int count) override;
    int GetCommError() override;

    PortMap portMap;

    // Where the devices present are listed; unset: as makeSerialDeviceLister() finds them.
    void setDeviceLister(std::shared_ptr<const SerialDeviceLister> devices) { m_devices = std::move(devices); }
    [[nodiscard]] const SerialDeviceLister &deviceLister();
    // The device the last successful OpenPort opened, as the device list knew it then;
    // unset when the list did not know it.
    [[nodiscard]] const std::optional<SerialDevice> &openedDevice() const { return m_openedDevice; }

    [[nodiscard]] bool isOpen() const { return m_port.isOpen(); }
    [[nodiscard]] QString deviceName() const { return m_port.portName(); }
    // The rate the open port runs at.
    [[nodiscard]] qint32 bitRate() const { return m_port.baudRate(); }
    // Whether the device holds CTS raised (it may send); false when unknown.
    [[nodiscard]] bool clearToSend();
    [[nodiscard]] qint64 bytesRead() const { return m_bytesRead; }

signals:
    // A port was just opened with empty queues: a picture's hunt starts afresh.
    void opened();
    // The port is closed (or was not open): a picture under way is abandoned.
    void closed();
    // New bytes wait in the receive queue.
    void bytesArrived();
    // The line is gone (device unplugged, far end of a pseudo-terminal closed).
    void portLost();

private:
    [[nodiscard]] int takeAhead(quint8 *buffer, int count);
    [[nodiscard]] int readAhead();
    void onError(QSerialPort::SerialPortError error);
    [[nodiscard]] bool lineHungUp();
    void declareLost();

    QSerialPort m_port;
    std::shared_ptr<const SerialDeviceLister> m_devices;
    std::optional<SerialDevice> m_openedDevice;
    qint16 m_nextPortId = 0;
    int m_readErrorsInARow = 0;
    bool m_lost = false;
    quint64 m_openings = 0;
    qint64 m_bytesRead = 0;
    // Bytes read from the line directly while it delivers faster than we take them, ahead of
    // anything QSerialPort reads after them.
    QByteArray m_ahead;
    int m_aheadPosition = 0;
    bool m_flowing = false;
};

// A user-level explanation of why `device` could not be opened; `known` is the device as the
// device list knows it, for its USB ids.
[[nodiscard]] QString describeOpenFailure(const QString &device, QSerialPort::SerialPortError error,
                                          const QString &systemText, const std::optional<SerialDevice> &known = {});

// The processes that hold `device` open, as the process folder shows them ("minicom (pid
// 4242)", joined by commas); empty when none can be seen. A user sees only their own
// processes' descriptors there, root every one.
[[nodiscard]] QString deviceHolders(const QString &device, const QString &processFolder = QStringLiteral("/proc"));
