// SPDX-License-Identifier: MIT
// Feeds an arbitrary byte stream through the receiver, split into reads of fuzzer-chosen sizes
// with fuzzer-chosen line errors and failing replies, and checks the receiver's invariants:
// lines are drawn only at rows 0 to 239, reads never ask beyond what the header or line still
// lacks, the state is always one of the six, and every completed picture matches an
// independent conversion of the pixel bytes the receiver was given. An observer follows the steps: every report's
// offset lies within the bytes taken, and what it says of lines and headers is where the receiver is.
#include "picture/linerenderer.h"
#include "reception/receiver.h"
#include "reception/statustexts.h"
#include "referencecolour.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// "QORVANT:"
constexpr int SyncBytes = 8;

// Calls abort rather than assert, so the checks still run when NDEBUG is defined, and libFuzzer
// keeps the input that failed one.
void check(bool condition)
{
    if (!condition)
        std::abort();
}

// The expected picture, shared by reference: FuzzPort feeds it pixel bytes, FuzzHost restarts it
// and compares it with the renderer's store.
struct Model
{
    std::vector<quint8> frame = std::vector<quint8>(FrameStoreBytes, 0);
    std::vector<quint8> line;
    int lines = 0;

    // The frame is left as it is: rows that the new picture has not reached keep the previous
    // picture's pixels, and the comparison covers those too.
    void startPicture()
    {
        line.clear();
        lines = 0;
    }
    void pixelBytes(const quint8 *bytes, int n)
    {
        for (int i = 0; i < n; ++i) {
            line.push_back(bytes[i]);
            if (line.size() == 640) {
                if (lines < 240)
                    referenceBgrRow(line.data(), 320, frame.data() + (239 - lines) * 960);
                ++lines;
                line.clear();
            }
        }
    }
};

// Checks what the receiver tells against the model.
class FuzzHost
{
public:
    FuzzHost(Model &model, LineRenderer &renderer, Receiver &receiver)
    {
        QObject::connect(&receiver, &Receiver::statusChanged, &m_following,
                         [&model](const QString &suffix, const QString &) {
                             if (suffix == StatusTexts::ReceivingSuffix)
                                 model.startPicture();
                         });
        QObject::connect(&receiver, &Receiver::lineDrawn, &m_following, [](int row) { check(row >= 0 && row <= 239); });
        QObject::connect(&receiver, &Receiver::pictureCompleted, &m_following,
                         [&model, &renderer, &receiver](const FrameStore &frame) {
                             check(&frame == &renderer.FrameStore);
                             check(std::memcmp(renderer.FrameStore.data(), model.frame.data(), FrameStoreBytes) == 0);
                             receiver.pictureHandled(Failure());
                         });
    }

private:
    QObject m_following;
};

class FuzzPort : public CommPort
{
public:
    FuzzPort(FuzzedDataProvider &fuzz, const Receiver &receiver, Model &model)
        : m_fuzz(fuzz)
        , m_receiver(receiver)
        , m_model(model)
    {
    }
    int ReadComm(quint8 *buffer, int count) override
    {
        // The position is taken before any byte is handed over, so the request is judged, and the
        // bytes are later sorted, by the phase that asked for them.
        const StreamPosition at = m_receiver.position();
        const ReceiveStateValue state = at.phase;
        if (state == rsSync || state == rsLineEnd)
            check(count == 1);
        else if (state == rsHeader || state == rsData)
            check(count >= 1 && count <= at.bytesWanted());
        else
            check(false); // rsClosed and rsArm read nothing
        if (m_fuzz.remaining_bytes() == 0)
            return 0;
        // One value in sixteen gives a line error and one an empty read; the others deliver bytes.
        switch (m_fuzz.ConsumeIntegralInRange<int>(0, 15)) {
        case 0:
            return -1;
        case 1:
            return 0;
        default:
            break;
        }
        // The range needs count to be at least 1, which the checks above ensure. ConsumeBytes
        // gives fewer bytes than wanted when the input runs short.
        const int wanted = m_fuzz.ConsumeIntegralInRange<int>(1, count);
        const std::vector<quint8> bytes = m_fuzz.ConsumeBytes<quint8>(size_t(wanted));
        if (bytes.empty())
            return 0;
        std::memcpy(buffer, bytes.data(), bytes.size());
        if (state == rsData)
            m_model.pixelBytes(bytes.data(), int(bytes.size()));
        // Counted before the return, so that the observer can compare it with the receiver's own
        // offset.
        given += qint64(bytes.size());
        return int(bytes.size());
    }

    qint64 given = 0;
    int WriteComm(const quint8 *, int count) override
    {
        check(m_receiver.position().phase == rsLineEnd && count == 3);
        // One reply in eight fails. With the input used up the provider returns the lower bound,
        // 0, so every reply fails from then on.
        return m_fuzz.ConsumeIntegralInRange<int>(0, 7) == 0 ? -1 : count;
    }
    int GetCommError() override { return 0; }

private:
    FuzzedDataProvider &m_fuzz;
    const Receiver &m_receiver;
    Model &m_model;
};

// The receiver's reports, checked against the bytes the port handed out.
class FuzzObserver : public ReceiverObserver
{
public:
    FuzzObserver(const Receiver &receiver, const FuzzPort &port)
        : m_receiver(receiver)
        , m_port(port)
    {
    }
    void bytesTaken(qint64 end) override
    {
        // Each report must move the end forward. The other reports are measured against m_end, so
        // this one has to come before them.
        check(end > m_end && end == m_port.given && end == m_receiver.position().offset);
        m_end = end;
    }
    void strayBytesSkipped(qint64 offset, qint64 count, const QByteArray &first) override
    {
        check(offset >= 0 && count > 0 && offset + count <= m_end && first.size() <= count);
    }
    // The offset is where the marker starts: with 108 bytes taken, a marker just completed must be
    // reported at 100.
    void syncFound(qint64 offset) override { check(offset + 8 == m_end); }
    void greetingReceived(qint64 offset, qint64 count, const QByteArray &, bool ended) override
    {
        check(offset + count == m_end && (count > 0 || !ended));
    }
    void replySent(qint64 offset, bool) override { check(offset == m_end); }
    void headerReceived(qint64 offset, const CaptureHeaderRecord &) override { check(offset + 12 == m_end); }
    void lineReceived(qint64 offset, qint32 line, bool drawn) override
    {
        check(offset + 640 == m_end && line == m_receiver.position().line && drawn == (line < 240));
    }
    void lineCutShort(qint64 offset, qint32 line, int bytes) override
    {
        check(bytes > 0 && bytes < 640 && offset + bytes == m_end && line == m_receiver.position().line);
    }
    void pictureCompleted(qint64 offset, qint64 number) override
    {
        check(offset == m_end && number == m_receiver.position().picture());
    }

private:
    const Receiver &m_receiver;
    const FuzzPort &m_port;
    qint64 m_end = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider fuzz(data, size);
    Model model;
    LineRenderer renderer;
    check(renderer.FrameStore.allocate());
    Receiver receiver(renderer);
    FuzzHost host(model, renderer, receiver);
    FuzzPort port(fuzz, receiver, model);
    FuzzObserver observer(receiver, port);
    receiver.setObserver(&observer);

    receiver.arm();
    int idleSteps = 0;
    while (idleSteps < 4) {
        if (!receiver.ReceiveStep(port) && fuzz.remaining_bytes() == 0)
            ++idleSteps;
        const StreamPosition at = receiver.position();
        check(at.phase <= rsData && at.phase != rsClosed);
        check(at.syncMatched >= 0 && at.syncMatched <= SyncBytes);
    }
    receiver.reportUnfinished();
    return 0;
}
