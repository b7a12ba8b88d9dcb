// SPDX-License-Identifier: MIT
#include "nopicturewatch.h"

#include "receiver.h"
#include "serialline/bitrates.h"
#include "serialline/linesampling.h"

#include <QCoreApplication>

namespace {
// A shorter rendering of the synchronisation string is too likely to turn up by chance.
constexpr qsizetype ShortestRendering = 4;
} // namespace

QString NoPictureFinding::text() const
{
    if (deviceRate) {
        return QCoreApplication::translate("NoPictureWatch",
                                           "no picture in %1 bytes: the device sends at %2 bit/s, and %3 bit/s is "
                                           "set here; choose %2")
            .arg(bytes)
            .arg(*deviceRate)
            .arg(bitRate);
    }
    return QCoreApplication::translate("NoPictureWatch",
                                       "no picture in %1 bytes: the bit rate set on the device is likely not the %2 "
                                       "bit/s set here, or the cable is wrong or loose")
        .arg(bytes)
        .arg(bitRate);
}

NoPictureWatch::NoPictureWatch(const Receiver &receiver, QObject *parent)
    : QObject(parent)
    , m_receiver(receiver)
{
    m_wait.setSingleShot(true);
    m_wait.setInterval(QuietMs);
    connect(&m_wait, &QTimer::timeout, this, &NoPictureWatch::check);
}

void NoPictureWatch::start(qint32 bitRate)
{
    m_bitRate = bitRate;
    m_told = false;
    m_wait.stop();
}

void NoPictureWatch::stop()
{
    m_wait.stop();
}

void NoPictureWatch::bytesTaken()
{
    if (m_receiver.position().phase != rsSync) {
        // A picture started: the next hunt may be told again.
        if (m_receiver.position().phase > rsSync) {
            m_told = false;
            m_wait.stop();
        }
        return;
    }
    if (!m_told && !m_wait.isActive() && m_receiver.skipped().count > 0)
        m_wait.start();
}

void NoPictureWatch::streamEnded()
{
    m_wait.stop();
    check();
}

void NoPictureWatch::check()
{
    const SkippedBytes &skipped = m_receiver.skipped();
    if (m_told || m_receiver.position().phase != rsSync || skipped.count < FewBytes)
        return;
    m_told = true;
    emit noPicture({skipped.count, m_bitRate, deviceRateOf(skipped.first, m_bitRate)});
}

std::optional<qint32> deviceRateOf(const QByteArray &skipped, qint32 bitRate)
{
    const QByteArray sync(SyncString);
    std::optional<qint32> found;
    for (const qint32 rate : SupportedBitRates) {
        if (rate == bitRate)
            continue;
        // The receiver may begin to look for a frame anywhere in the string: where it was
        // idle before it, or where a frame that began before it ends.
        const qint64 step = LineSampling::phaseStep(rate, bitRate);
        const qint64 frame = 20 * qint64(rate);
        bool seen = false;
        for (qint64 phase = 0; phase < frame && !seen; phase += step) {
            const QByteArray rendering = LineSampling::seenAtRate(sync, rate, bitRate, phase, true);
            seen = rendering.size() >= ShortestRendering && skipped.contains(rendering);
        }
        if (!seen)
            continue;
        if (found)
            return std::nullopt; // the bytes fit two rates: neither is told
        found = rate;
    }
    return found;
}
