// SPDX-License-Identifier: MIT
// Shared by the receiver tests: a scripted serial port, a host that records what the receiver
// tells the window, a builder for the device's byte stream, and the pictures it must make.
#pragma once

#include "referencecolour.h"

#include "picture/linerenderer.h"
#include "picture/picturesaver.h"
#include "reception/receiver.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QObject>
#include <QStringList>

#include <climits>
#include <cstring>
#include <deque>
#include <functional>

// A port whose reads follow a script: chunks of waiting bytes, each handed out at most `cap`
// bytes per read and never together with the next chunk, and injected results of 0 or less.
// Every call is recorded.
class ScriptedPort : public CommPort
{
public:
    struct Call
    {
        enum Kind { Read, Write, Error } kind;
        int count = 0; // asked for (read) or offered (write)
        int result = 0;
        QByteArray bytes;    // written
        qint64 consumed = 0; // bytes handed out by reads before this call returned
    };

    void feed(const QByteArray &bytes, int cap = INT_MAX)
    {
        if (!bytes.isEmpty())
            m_script.push_back({bytes, cap, 0});
    }
    // The next read returns `result`; a negative one scribbles over the buffer first, as a
    // read that failed half-way may.
    void failRead(int result) { m_script.push_back({QByteArray(), 0, result}); }
    // Empties the waiting bytes, as opening the port does.
    void clear() { m_script.clear(); }

    int failWrites = 0; // the next writes that return -1
    // Sees every read request before it is served.
    std::function<void(const quint8 *buffer, int count)> onRead;

    QList<Call> calls;
    qint64 consumed = 0;

    [[nodiscard]] bool dry() const { return m_script.empty(); }
    [[nodiscard]] bool nextReadFails() const { return !m_script.empty() && m_script.front().bytes.isEmpty(); }
    [[nodiscard]] qint64 pending() const
    {
        qint64 n = 0;
        for (const Item &item : m_script)
            n += item.bytes.size() - item.taken;
        return n;
    }
    [[nodiscard]] QList<int> readCounts() const
    {
        QList<int> counts;
        for (const Call &call : calls)
            if (call.kind == Call::Read)
                counts.append(call.count);
        return counts;
    }
    [[nodiscard]] QList<Call> writes() const
    {
        QList<Call> found;
        for (const Call &call : calls)
            if (call.kind == Call::Write)
                found.append(call);
        return found;
    }

    int ReadComm(quint8 *buffer, int count) override
    {
        if (onRead)
            onRead(buffer, count);
        int result = 0;
        if (!m_script.empty()) {
            Item &item = m_script.front();
            if (item.bytes.isEmpty()) {
                result = item.result;
                if (result < 0)
                    std::memset(buffer, 0xEE, size_t(count));
                m_script.pop_front();
            } else {
                result = int(qMin<qint64>(qMin(count, item.cap), item.bytes.size() - item.taken));
                std::memcpy(buffer, item.bytes.constData() + item.taken, size_t(result));
                item.taken += result;
                consumed += result;
                if (item.taken == item.bytes.size())
                    m_script.pop_front();
            }
        }
        calls.append({Call::Read, count, result, {}, consumed});
        return result;
    }

    int WriteComm(const quint8 *bytes, int count) override
    {
        int result = count;
        if (failWrites > 0) {
            --failWrites;
            result = -1;
        }
        calls.append({Call::Write, count, result, QByteArray(reinterpret_cast<const char *>(bytes), count), consumed});
        return result;
    }

    int GetCommError() override
    {
        calls.append({Call::Error, 0, 0, {}, consumed});
        return 0;
    }

private:
    struct Item
    {
        QByteArray bytes; // empty: an injected result
        int cap;
        int result;
        qint64 taken = 0;
    };
    std::deque<Item> m_script;
};

// Records, in order, what the receiver tells the window and what the window then does: status
// texts, the Save button, clipboard copies (keeping the viewer picture as it was copied) and
// the files saved in place. Done with a picture once the Save button is on again, as the
// window is.
class RecordingHost
{
public:
    RecordingHost(const LineRenderer &lines, Receiver &receiver)
        : m_lines(lines)
    {
        QObject::connect(&receiver, &Receiver::statusChanged, &m_following,
                         [this](const QString &suffix, const QString &text) {
                             events << QStringLiteral("status %1 %2").arg(suffix, text);
                         });
        QObject::connect(&receiver, &Receiver::pictureStarting, &m_following,
                         [this] { events << QStringLiteral("save off"); });
        // Every drawn row leaves its mark in the record, in order with the rest.
        QObject::connect(&receiver, &Receiver::lineDrawn, &m_following,
                         [this](int row) { events << QStringLiteral("draw %1").arg(row); });
        QObject::connect(&receiver, &Receiver::pictureCompleted, &m_following,
                         [this, &receiver](const FrameStore &frame, qint64 end) {
                             receiver.pictureHandled(pictureCompleted(frame, end));
                         });
    }

    QStringList events;
    QList<QImage> clipboard;
    QStringList savedPaths;
    QStringList failedSaves; // "path: reason"
    bool autoSave = false;
    QString folder;
    PictureSaver saver;
    // Hears of each save's outcome, with the stream offset of its picture's end.
    std::function<void(qint64 end, const SaveResult &)> followSaves;

private:
    // What followed the picture; the failure of its save, if any.
    Failure pictureCompleted(const FrameStore &frame, qint64 end)
    {
        events << QStringLiteral("clipboard");
        clipboard.append(m_lines.viewer().copy());
        Failure failure;
        if (autoSave)
            saver.save(frame, folder, [this, end, &failure](const SaveResult &result) {
                if (result.saved()) {
                    events << QStringLiteral("saved ") + result.path;
                    savedPaths << result.path;
                } else {
                    // Kept apart from `events`: the status texts already show a failure in its place.
                    failedSaves << result.path + QStringLiteral(": ") + result.failure().text();
                }
                if (followSaves)
                    followSaves(end, result);
                failure = result.failure();
            });
        // Each outcome in the step that completes its picture, as the events are read.
        saver.settleAll();
        events << QStringLiteral("save on");
        return failure;
    }

    const LineRenderer &m_lines;
    QObject m_following;
};

// The device's side: greeting, header and pixel lines from a generator.
namespace Stream {

inline const QByteArray info("\x01\x02\x03\x04\x05\x06\x07\x08", 8);

inline QByteArray greeting(const QByteArray &stray = QByteArray("\x07\xFF", 2), const QByteArray &rest = "abc")
{
    return stray + "QORVANT:" + rest + '\r';
}

inline QByteArray header(qint32 totalBytes)
{
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = char(quint32(totalBytes) >> (8 * i));
    return bytes + info;
}

inline qint32 totalFor(int lines)
{
    return 12 + 640 * lines;
}

// Pixel words that differ from line to line and from picture to picture and use every bit.
inline quint16 word(int picture, int line, int x)
{
    return quint16(x * 0x9E37u + line * 0x79B9u + picture * 0x3C6Fu);
}

inline QByteArray line(int picture, int line)
{
    QByteArray bytes;
    bytes.reserve(640);
    for (int x = 0; x < 320; ++x) {
        const quint16 w = word(picture, line, x);
        bytes.append(char(w & 0xFF));
        bytes.append(char(w >> 8));
    }
    return bytes;
}

inline QByteArray lines(int picture, int count)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes += line(picture, i);
    return bytes;
}

inline QByteArray picture(int picture, int lineCount = 240)
{
    return greeting() + header(totalFor(lineCount)) + lines(picture, lineCount);
}

// FrameStore after the first `lineCount` lines of `picture` (at most 240) over `before`.
inline QByteArray expectedFrame(int picture, int lineCount = 240, QByteArray before = QByteArray(230400, '\0'))
{
    for (int r = 0; r < qMin(lineCount, 240); ++r)
        before.replace((239 - r) * 960, 960, referenceBgrRow(line(picture, r)));
    return before;
}

// The viewer showing a FrameStore image.
inline QImage expectedViewer(const QByteArray &frame)
{
    QImage image(320, 240, QImage::Format_RGB32);
    for (int y = 0; y < 240; ++y) {
        const char *row = frame.constData() + (239 - y) * 960;
        for (int x = 0; x < 320; ++x)
            image.setPixel(x, y, qRgb(quint8(row[3 * x + 2]), quint8(row[3 * x + 1]), quint8(row[3 * x])));
    }
    return image;
}

} // namespace Stream

// A receiver wired to a renderer, a recording host and a scripted port, armed as after a
// successful opening of the port.
struct Reception
{
    LineRenderer lines;
    Receiver receiver{lines};
    RecordingHost host{lines, receiver};
    ScriptedPort port;

    Reception()
    {
        if (!lines.FrameStore.allocate())
            qFatal("no memory for FrameStore");
        receiver.arm();
    }

    // Steps until the script is used up and a step finds nothing to do.
    void run()
    {
        for (qint64 steps = 0; steps < 10'000'000; ++steps) {
            if (!receiver.ReceiveStep(port) && port.dry())
                return;
        }
        qFatal("the receiver never ran dry");
    }

    [[nodiscard]] QByteArray frame() const
    {
        return QByteArray(reinterpret_cast<const char *>(lines.FrameStore.data()), FrameStoreBytes);
    }

    [[nodiscard]] QList<int> drawnRows() const
    {
        QList<int> rows;
        for (const QString &event : host.events)
            if (event.startsWith(QLatin1String("draw ")))
                rows.append(event.mid(5).toInt());
        return rows;
    }
};

// What the host sees of one picture with the plain header info, drawing `rows`.
inline QStringList pictureEvents(qint32 totalBytes, const QList<int> &rows, const QString &savedPath = {},
                                 const QString &waitingText = QStringLiteral("受信待ち"))
{
    QStringList events{QStringLiteral("save off"),
                       QStringLiteral("status -受信中- %1 = 1:2:3:4:5:6:7:8").arg(totalBytes)};
    for (int row : rows)
        events << QStringLiteral("draw %1").arg(row);
    events << QStringLiteral("status -受信完了- 受信完了") << QStringLiteral("clipboard");
    if (!savedPath.isEmpty())
        events << QStringLiteral("saved ") + savedPath;
    events << QStringLiteral("save on") << QStringLiteral("status -受信待ち- ") + waitingText;
    return events;
}

inline QList<int> rowRange(int count)
{
    QList<int> rows;
    for (int r = 0; r < count; ++r)
        rows.append(r);
    return rows;
}
