// SPDX-License-Identifier: MIT
#include "receiver.h"

#include "statustexts.h"

#include "picture/linerenderer.h"

#include <QStringList>
#include <QtEndian>

using namespace StatusTexts;

namespace {
const quint8 Reply[] = {'O', 'K', '\r'};
constexpr quint8 CarriageReturn = 13;
} // namespace

// The total is the record's first four bytes, a signed number that counts the header itself.
qint32 CaptureHeaderRecord::TotalBytes() const
{
    return qFromLittleEndian<qint32>(bytes.data());
}

QString CaptureHeaderRecord::summary() const
{
    QStringList info;
    for (int i = 0; i < 8; ++i)
        info << QString::number(InfoBytes()[i]);
    return QString::number(TotalBytes()) + QStringLiteral(" = ") + info.join(QLatin1Char(':'));
}

// Rounds up, so a last line that is only partly sent counts as one: a total of 13 leaves one pixel
// byte and gives 1, a total of 12 or less gives 0. Widening before the subtraction keeps a very
// negative total from overflowing.
qint64 CaptureHeaderRecord::announcedLines() const
{
    const qint64 pixelBytes = qint64(TotalBytes()) - CaptureHeaderBytes;
    return pixelBytes > 0 ? (pixelBytes + LineBytes - 1) / LineBytes : 0;
}

Receiver::Receiver(LineRenderer &renderer, QObject *parent)
    : QObject(parent)
    , m_renderer(renderer)
{
}

// Both byte spans restart here, so a new observer is not told of bytes taken before it was set.
void Receiver::setObserver(ReceiverObserver *observer)
{
    m_observer = observer;
    m_hunt.restart(m_streamOffset);
    m_greeting.restart(m_streamOffset);
}

StreamPosition Receiver::position() const
{
    StreamPosition at;
    at.phase = ReceiveStateValue(ReceiveState);
    at.offset = m_streamOffset;
    at.picturesCompleted = m_picturesCompleted;
    at.linesDropped = m_linesDropped;
    at.syncMatched = SyncIndex;
    at.bytesReceived = BytesReceived;
    at.line = LineRow;
    at.announcedLines = m_announcedLines;
    if (ReceiveState == rsHeader) {
        at.headerBytes = CaptureHeaderBytes - ReadLeft;
    } else if (ReceiveState == rsData) {
        at.headerBytes = CaptureHeaderBytes;
        at.lineBytes = int(LineBuffer.size()) - ReadLeft;
    }
    return at;
}

// Tells the observer of bytes still held in an open hunt or greeting when the stream ends. The
// receiver's state stays as it is.
void Receiver::reportUnfinished()
{
    if (!m_observer)
        return;
    if (ReceiveState == rsSync && m_hunt.count > 0)
        m_observer->strayBytesSkipped(m_hunt.offset, m_hunt.count, m_hunt.first);
    else if (ReceiveState == rsLineEnd)
        m_observer->greetingReceived(m_greeting.offset, m_greeting.count, m_greeting.first, false);
}

bool Receiver::ReceiveStep(CommPort &port)
{
    switch (ReceiveState) {
    case rsClosed:
        return false;
    case rsArm:
        SyncWord = QString::fromLatin1(SyncString);
        m_skipped = {};
        SyncIndex = 0;
        SyncLength = qint16(SyncWord.size());
        BytesReceived = CaptureHeaderBytes; // the header is counted in advance
        ReceiveState = rsSync;
        if (m_observer)
            m_hunt.restart(m_streamOffset);
        return true;
    case rsSync:
        return stepSync(port);
    case rsLineEnd:
        return stepLineEnd(port);
    case rsHeader:
        return stepHeader(port);
    case rsData:
        return stepData(port);
    default:
        return false;
    }
}

bool Receiver::stepSync(CommPort &port)
{
    quint8 byte = 0;
    if (port.ReadComm(&byte, 1) <= 0) {
        port.GetCommError();
        return false;
    }
    ++m_streamOffset;
    if (m_observer) {
        m_observer->bytesTaken(m_streamOffset);
        m_hunt.take(byte);
    }
    ++m_skipped.count;
    if (m_skipped.first.size() < SkippedBytes::KeptBytes)
        m_skipped.first.append(char(byte));
    // A byte that breaks a partial match is not tried again as a new start.
    if (byte == SyncWord.at(SyncIndex).unicode()) {
        if (++SyncIndex == SyncLength) {
            ReceiveState = rsLineEnd;
            m_skipped = {};
            emit pictureStarting();
            if (m_observer)
                reportSync();
        }
    } else {
        SyncIndex = 0;
    }
    return true;
}

// Takes bytes one at a time up to the carriage return, so nothing after it is read as greeting. If
// the port runs dry first, the result tells whether this call took any byte, and the next call
// goes on from there.
bool Receiver::stepLineEnd(CommPort &port)
{
    bool progressed = false;
    for (;;) {
        quint8 byte = 0;
        if (port.ReadComm(&byte, 1) <= 0) {
            port.GetCommError();
            return progressed;
        }
        progressed = true;
        ++m_streamOffset;
        if (m_observer) {
            m_observer->bytesTaken(m_streamOffset);
            m_greeting.take(byte);
        }
        if (byte == CarriageReturn)
            break;
    }
    if (m_observer)
        m_observer->greetingReceived(m_greeting.offset, m_greeting.count, m_greeting.first, true);
    // When the reply cannot be queued the state stays at rsLineEnd, so the next carriage return
    // brings another attempt.
    if (port.WriteComm(Reply, int(sizeof Reply)) < 0) {
        port.GetCommError();
        if (m_observer) {
            m_observer->replySent(m_streamOffset, false);
            m_greeting.restart(m_streamOffset);
        }
        return true;
    }
    if (m_observer)
        m_observer->replySent(m_streamOffset, true);
    ReceiveState = rsHeader;
    ReadPtr = CaptureHeader.bytes.data();
    ReadLeft = CaptureHeaderBytes;
    return true;
}

bool Receiver::stepHeader(CommPort &port)
{
    const int n = port.ReadComm(ReadPtr, ReadLeft);
    if (n <= 0) {
        port.GetCommError();
        return false;
    }
    m_streamOffset += n;
    if (m_observer)
        m_observer->bytesTaken(m_streamOffset);
    if (n == ReadLeft) {
        ReceiveState = rsData;
        if (m_observer)
            m_observer->headerReceived(m_streamOffset - CaptureHeaderBytes, CaptureHeader);
        m_announcedLines = CaptureHeader.announcedLines();
        emit statusChanged(ReceivingSuffix, CaptureHeader.summary());
        ReadPtr = LineBuffer.data();
        ReadLeft = qint16(LineBuffer.size());
        LineRow = 0;
    } else {
        ReadPtr += n;
        ReadLeft = qint16(ReadLeft - n);
    }
    return true;
}

bool Receiver::stepData(CommPort &port)
{
    // A header that announces no pixel bytes (12 or less) completes at once: whatever the
    // device sends after it is left to the next hunt, not read as a line.
    if (BytesReceived >= CaptureHeader.TotalBytes()) {
        completePicture();
        return true;
    }
    const int n = port.ReadComm(ReadPtr, ReadLeft);
    if (n <= 0) {
        port.GetCommError();
    } else {
        BytesReceived += n;
        m_streamOffset += n;
        if (m_observer)
            m_observer->bytesTaken(m_streamOffset);
        if (n == ReadLeft) {
            ReadPtr = LineBuffer.data();
            ReadLeft = qint16(LineBuffer.size());
            if (m_observer)
                m_observer->lineReceived(m_streamOffset - LineBytes, LineRow, LineRow < PictureHeight);
            if (LineRow < PictureHeight) {
                m_renderer.DrawLine(LineBuffer, LineRow);
                emit lineDrawn(LineRow);
            } else
                ++m_linesDropped;
            ++LineRow;
        } else {
            ReadPtr += n;
            ReadLeft = qint16(ReadLeft - n);
        }
    }
    if (BytesReceived >= CaptureHeader.TotalBytes()) {
        completePicture();
        return true;
    }
    return n > 0;
}

void Receiver::reportSync()
{
    // The hunt's count includes the sync word: 11 bytes taken with a word of 8 leave 3 stray ones,
    // and the word starts 3 bytes after the hunt's offset.
    const qint64 stray = qMax<qint64>(0, m_hunt.count - SyncLength);
    if (stray > 0)
        m_observer->strayBytesSkipped(m_hunt.offset, stray, m_hunt.first.left(stray));
    m_observer->syncFound(m_hunt.offset + stray);
    m_greeting.restart(m_streamOffset);
}

void Receiver::completePicture()
{
    if (m_observer) {
        const int cut = int(LineBuffer.size()) - ReadLeft;
        if (cut > 0)
            m_observer->lineCutShort(m_streamOffset - cut, LineRow, cut);
        m_observer->pictureCompleted(m_streamOffset, m_picturesCompleted + 1);
    }
    emit statusChanged(CompleteSuffix, CompleteText);
    // Armed before the picture is handed on: whoever is done with it at once shows the
    // waiting status of a receiver that waits indeed.
    ReceiveState = rsArm;
    ++m_picturesCompleted;
    emit pictureCompleted(m_renderer.FrameStore, m_streamOffset);
}

void Receiver::pictureHandled(const Failure &failure)
{
    emit statusChanged(WaitingSuffix, failure ? failure.text() : WaitingText);
}
