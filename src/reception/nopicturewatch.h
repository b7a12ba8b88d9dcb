// SPDX-License-Identifier: MIT
// Bytes that keep arriving while no picture starts: what a bit rate other than the device's
// or a wrong cable gives. The watch says so a few seconds after such bytes began, once per
// hunt, and names the device's rate where the bytes show it.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>

class Receiver;

// What the watch found: the bytes skipped, the rate set here and the device's, where known.
struct NoPictureFinding
{
    qint64 bytes = 0;
    qint32 bitRate = 0;
    std::optional<qint32> deviceRate;

    // The finding and what to do, in the user's language.
    [[nodiscard]] QString text() const;
};

class NoPictureWatch : public QObject
{
    Q_OBJECT

public:
    // How long bytes may arrive without a picture starting before the watch speaks.
    static constexpr int QuietMs = 3000;
    // Fewer skipped bytes are what a line gives between pictures (a line end, a stray byte).
    static constexpr qint64 FewBytes = 8;

    explicit NoPictureWatch(const Receiver &receiver, QObject *parent = nullptr);

    // A stream begins (a port was opened) at `bitRate`.
    void start(qint32 bitRate);
    void stop();
    // The receiver took bytes: starts the wait when a hunt skips them.
    void bytesTaken();
    // The stream ended (a replayed recording): says it now when it holds no picture start.
    void streamEnded();

signals:
    void noPicture(const NoPictureFinding &finding);

private:
    void check();

    const Receiver &m_receiver;
    QTimer m_wait;
    qint32 m_bitRate = 0;
    bool m_told = false;
};

// Which other of the supported rates the device sends at, as the bytes a receiver of
// `bitRate` skipped show it: the one rate whose rendering of the synchronisation string,
// sampled at `bitRate`, is among them. Unset where none or several are.
[[nodiscard]] std::optional<qint32> deviceRateOf(const QByteArray &skipped, qint32 bitRate);
