// SPDX-License-Identifier: MIT
// Tests of the transfer protocol receiver against a scripted port: the hunt for the sync
// string, the reply, header and line assembly, picture completion with its status texts,
// clipboard copy and automatic saving, and how empty reads and failed replies are survived.
#include "files.h"
#include "receptionfixture.h"

#include "picture/bitmapfile.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

namespace {

// The receiver's position, readable in a failure message.
QString described(const StreamPosition &at)
{
    // All nine fields go into one text, so comparing two positions through this function shows at
    // once which field moved. nothingRead compares the text first for that reason, and then the
    // positions themselves, which also hold picturesCompleted and linesDropped.
    return QStringLiteral("state %1 sync %2 bytes %3 header %4 line %5 + %6 left %7 at %8")
        .arg(at.phase)
        .arg(at.syncMatched)
        .arg(at.bytesReceived)
        .arg(at.headerBytes)
        .arg(at.line)
        .arg(at.lineBytes)
        .arg(at.bytesWanted())
        .arg(at.offset);
}

// Steps until `done` holds, failing after `limit` steps.
template<typename Done> bool stepUntil(Reception &r, Done done, int limit = 200'000)
{
    // The condition is tested before each step, so a state that already holds costs no step and
    // the receiver stops exactly where the condition first became true.
    for (int step = 0; step < limit; ++step) {
        if (done())
            return true;
        // The result is ignored here: a step that did nothing still counts toward the limit, so a
        // condition that is never met ends in a failure instead of an endless loop.
        r.receiver.ReceiveStep(r.port);
    }
    // Looks once more, because the last permitted step may be the one that met the condition.
    return done();
}

// The fixed clock behind the expected file name 6CPD0509.BMP. The name fits the time piece by
// piece: 6 for 1996, C for month 12, P for day 25, D for hour 13 (letters counting on from A =
// 10), then 05 minutes and 09 seconds. Changing the time here means changing the names in both
// data tables.
QDateTime christmas()
{
    return QDateTime(QDate(1996, 12, 25), QTime(13, 5, 9));
}

// Writes down what the receiver reports, one text per report; of the lines only the first
// and those from the 240th on, where the rules change.
class RecordingObserver : public ReceiverObserver
{
public:
    QStringList events;
    // End offset given by the latest bytesTaken call. Each call overwrites it, so after a run it
    // must equal the length of the whole stream.
    qint64 lastEnd = 0;

    void bytesTaken(qint64 end) override { lastEnd = end; }
    void strayBytesSkipped(qint64 offset, qint64 count, const QByteArray &first) override
    {
        events << QStringLiteral("%1 stray %2 %3").arg(offset).arg(count).arg(QString::fromLatin1(first.toHex()));
    }
    void syncFound(qint64 offset) override { events << QStringLiteral("%1 sync").arg(offset); }
    void greetingReceived(qint64 offset, qint64 count, const QByteArray &first, bool ended) override
    {
        // The two texts are filled in by one arg call, which replaces %3 and %4 in a single pass.
        // A greeting that had its carriage return leaves %4 empty; one still open gets the word
        // "unfinished".
        events << QStringLiteral("%1 greeting %2 %3%4")
                      .arg(offset)
                      .arg(count)
                      .arg(QString::fromLatin1(first.toHex()), ended ? QString() : QStringLiteral(" unfinished"));
    }
    void replySent(qint64 offset, bool sent) override
    {
        events << QStringLiteral("%1 reply %2").arg(offset).arg(sent ? "sent" : "refused");
    }
    void headerReceived(qint64 offset, const CaptureHeaderRecord &header) override
    {
        events << QStringLiteral("%1 header %2").arg(offset).arg(header.TotalBytes());
    }
    void lineReceived(qint64 offset, qint32 line, bool drawn) override
    {
        // Lines count from 0, so 239 is the last row of the frame and 240 the first line that is
        // dropped. Reporting both keeps that boundary visible without listing 240 events for each
        // picture.
        if (line == 0 || line >= 239)
            events << QStringLiteral("%1 line %2 %3").arg(offset).arg(line).arg(drawn ? "drawn" : "dropped");
    }
    void lineCutShort(qint64 offset, qint32 line, int bytes) override
    {
        events << QStringLiteral("%1 cut %2 %3").arg(offset).arg(line).arg(bytes);
    }
    void pictureCompleted(qint64 offset, qint64 number) override
    {
        events << QStringLiteral("%1 complete %2").arg(offset).arg(number);
    }
    // What the host did with the picture whose bytes ended at `offset`.
    void saveSettled(qint64 offset, const SaveResult &result)
    {
        // Only the file name is kept, since the folder is a temporary one whose path differs from
        // run to run and could not stand in an expected text.
        const QString file = QFileInfo(result.path).fileName();
        // failure() is asked for only when the save did not succeed.
        if (result.saved())
            events << QStringLiteral("%1 saved %2").arg(offset).arg(file);
        else
            events << QStringLiteral("%1 not saved %2: %3").arg(offset).arg(file, result.failure().text());
    }
};

} // namespace

// Qt Test calls each function ending in _data once to build a table and then runs the function of
// the same name once per row. Every test makes its own Reception, so no receiver state, port
// script or host event carries over from one row to the next.
class TestReceiver : public QObject
{
    Q_OBJECT

private slots:
    void greeting_data();
    void greeting();
    void lineFeedAfterCarriageReturn();
    void headerAssembly_data();
    void headerAssembly();
    void fullPicture_data();
    void fullPicture();
    void smallTotal_data();
    void smallTotal();
    void lastLineCutShort_data();
    void lastLineCutShort();
    void linesBeyondTheLastRow();
    void failedReply();
    void nothingRead_data();
    void nothingRead();
    void armStepReadsNothing();
    void closedStepDoesNothing();
    void endDuringTransfer_data();
    void endDuringTransfer();
    void pictureHandedOnArmed();
    void autoSave_data();
    void autoSave();
    void observerFollowsTheSteps_data();
    void observerFollowsTheSteps();
};

void TestReceiver::greeting_data()
{
    QTest::addColumn<QByteArray>("stream");
    // Counts everything up to and including the carriage return that ends the greeting line. The
    // first row gives 2 stray bytes + 8 for the sync string + "abc" + CR = 14.
    QTest::addColumn<int>("replyAt"); // bytes read when "OK\r" goes out

    QTest::newRow("stray bytes, sync, three bytes, CR") << QByteArray("\x07\xFFQORVANT:abc\r") << 14;
    QTest::newRow("sync then CR at once") << QByteArray("QORVANT:\r") << 9;
    // The second Q breaks the match begun by the first and is not itself taken as a new beginning,
    // so the first 11 bytes are all passed over. The reply waits for the second greeting: 11 + 9 =
    // 20.
    QTest::newRow("QQORVANT: not recognised") << QByteArray("QQORVANT:x\rQORVANT:\r") << 20;
    // The same rule after five matched characters: the Q that breaks the match is used up, the
    // rest of that string cannot match, and the reply comes after 14 + 9 = 23 bytes.
    QTest::newRow("Q breaking a longer match") << QByteArray("QORVAQORVANT:\rQORVANT:\r") << 23;
    QTest::newRow("Q in place of the colon") << QByteArray("QORVANTQORVANT:\rQORVANT:\r") << 25;
    QTest::newRow("lower case not recognised") << QByteArray("qorvant:\rQORVANT:\r") << 18;
    QTest::newRow("line feed does not end the greeting line") << QByteArray("QORVANT:a\nb\r") << 12;
    // Once the sync string is found, the receiver looks only for the carriage return, so a second
    // sync string is ordinary greeting text: 8 + 8 + 1 = 17.
    QTest::newRow("sync inside the greeting line is skipped") << QByteArray("QORVANT:QORVANT:\r") << 17;
}

void TestReceiver::greeting()
{
    QFETCH(QByteArray, stream);
    QFETCH(int, replyAt);

    Reception r;
    // The header is already waiting behind the greeting, so a receiver that read past the carriage
    // return would show it in the consumed count.
    r.port.feed(stream + Stream::header(FullPictureBytes));
    // Stops right after the step that sent the reply, before any step can read the header. The
    // bound of 1000 steps turns a receiver that never gets there into a failure with its position.
    for (int step = 0; r.receiver.position().phase != rsHeader; ++step) {
        QVERIFY2(step < 1000, qPrintable(described(r.receiver.position())));
        const ReceiveStateValue state = r.receiver.position().phase;
        const qsizetype callsBefore = r.port.calls.size();
        r.receiver.ReceiveStep(r.port);
        if (state == rsSync) // one byte per step, matched or not
            QCOMPARE(r.port.calls.size() - callsBefore, 1);
    }

    const QList<ScriptedPort::Call> writes = r.port.writes();
    QCOMPARE(writes.size(), 1);
    QCOMPARE(writes.first().bytes, QByteArray("OK\r"));
    QCOMPARE(writes.first().consumed, replyAt);
    QCOMPARE(r.port.consumed, replyAt); // the header is not touched yet
    // The hunt and the greeting line are read one byte at a time, so there are as many reads as
    // bytes and each asks for 1. A larger read could swallow the start of the header.
    QCOMPARE(r.port.readCounts(), QList<int>(replyAt, 1));
    QCOMPARE(r.receiver.position().headerBytes, 0);
    QCOMPARE(r.receiver.position().bytesWanted(), 12);
    QCOMPARE(r.host.events, QStringList{"save off"});
}

void TestReceiver::lineFeedAfterCarriageReturn()
{
    Reception r;
    // The line feed after the carriage return is taken as the first header byte. The total then
    // consists of the bytes 0a 58 02 00, lowest first, which is 0x2580a = 153610, where the usual
    // 0c would give 153612. The closing zero byte is appended separately, after the 12 bytes of
    // the literal.
    r.port.feed(QByteArray("QORVANT:\r\n\x58\x02", 12) + '\0' + Stream::info);
    r.run();
    QCOMPARE(r.receiver.position().phase, rsData);
    QCOMPARE(r.host.events, (QStringList{"save off", "status -受信中- 153610 = 1:2:3:4:5:6:7:8"}));
}

void TestReceiver::headerAssembly_data()
{
    QTest::addColumn<bool>("together");
    QTest::addColumn<QList<int>>("reads"); // counts asked for after the reply

    // When the header trickles in, each read asks for all that is still lacking, so the counts run
    // 12, 11, and so on down to 1.
    QList<int> oneByOne;
    for (int left = 12; left > 0; --left)
        oneByOne << left;
    // After the header come 640 for the whole first line, 640 for the second, of which only 100
    // bytes are there, and 540 for its rest, which finds the port empty and ends the run.
    QTest::newRow("one header byte per step") << false << (oneByOne + QList<int>{640, 640, 540});
    QTest::newRow("header and line start waiting together") << true << QList<int>{12, 640, 640, 540};
}

void TestReceiver::headerAssembly()
{
    QFETCH(bool, together);
    QFETCH(QList<int>, reads);

    Reception r;
    const QByteArray header = Stream::header(FullPictureBytes);
    const QByteArray data = Stream::line(1, 0) + Stream::line(1, 1).left(100);
    r.port.feed(Stream::greeting());
    if (together) {
        r.port.feed(header + data);
    } else {
        // The cap of 1 makes every read of the header return a single byte, however many were
        // asked for.
        r.port.feed(header, 1);
        r.port.feed(data);
    }
    r.run();

    const QList<int> counts = r.port.readCounts();
    // Skips the 14 single-byte reads of the greeting, leaving the reads of the header and the
    // lines.
    QCOMPARE(counts.mid(Stream::greeting().size()), reads);
    QCOMPARE(r.host.events.at(1), QStringLiteral("status -受信中- 153612 = 1:2:3:4:5:6:7:8"));
    QCOMPARE(r.drawnRows(), QList<int>{0});
    // Only one line is expected in the frame: the 100 bytes of the second stay in the line buffer
    // until the line is whole.
    QCOMPARE(r.frame(), Stream::expectedFrame(1, 1));
    // The count includes the 12 header bytes: 12 + 640 + 100 = 752.
    QCOMPARE(r.receiver.position().bytesReceived, 12 + 740);
    QCOMPARE(r.receiver.position().bytesWanted(), 540);
}

void TestReceiver::fullPicture_data()
{
    QTest::addColumn<int>("cap"); // most bytes one read returns

    QTest::newRow("everything waiting") << INT_MAX;
    // 333 does not divide a line, so each line comes in two parts, 333 and then 307 bytes, and the
    // second must be placed behind the first.
    QTest::newRow("odd read sizes") << 333;
    QTest::newRow("one byte per read") << 1;
}

void TestReceiver::fullPicture()
{
    QFETCH(int, cap);

    Reception r;
    QTemporaryDir dir;
    r.host.folder = dir.path() + QLatin1Char('/'); // automatic saving is off: nothing appears here

    // Every read asks for exactly what the current buffer still lacks, and lands inside it:
    // the header and every line fill one buffer each from its start to its end.
    QStringList violations;
    const quint8 *headerStart = nullptr;
    const quint8 *lineStart = nullptr;
    // Called for each read while the receiver's position still describes the state before it, so
    // the count asked for can be checked against bytesWanted().
    r.port.onRead = [&](const quint8 *buffer, int count) {
        const StreamPosition at = r.receiver.position();
        // Remembers where a buffer starts at the first read that finds it empty and holds every
        // later read to that address. Because the start is kept for the whole run, the check also
        // demands that all 240 lines use the same line buffer.
        const auto fill = [&](const quint8 *&start, int filled) {
            if (!start && filled == 0)
                start = buffer;
            return count == at.bytesWanted() && buffer == start + filled;
        };
        // Stays false for a read in any state not listed below, such as rsArm, so a read made
        // there is recorded as a violation too.
        bool fits = false;
        switch (at.phase) {
        case rsSync:
        case rsLineEnd:
            fits = count == 1;
            break;
        case rsHeader:
            fits = fill(headerStart, at.headerBytes);
            break;
        case rsData:
            fits = fill(lineStart, at.lineBytes);
            break;
        default:
            break;
        }
        if (!fits)
            violations << QStringLiteral("read of %1 at %2").arg(count).arg(described(at));
    };

    // The total is spelled out as bytes here, independent of Stream::header: 0c 58 02 00, lowest
    // byte first, is 0x2580c = 153612, or 12 + 240 * 640.
    const QByteArray stream =
        Stream::greeting() + QByteArray::fromHex("0c580200") + Stream::info + Stream::lines(1, 240);
    r.port.feed(stream + Stream::line(1, 240), cap); // a 241st line straight after
    r.run();

    QCOMPARE(violations, QStringList());
    QCOMPARE(r.host.events, pictureEvents(153612, rowRange(240)));
    QCOMPARE(r.receiver.position().phase, rsSync); // the extra line went to the hunt
    // The hunt consumed all 640 bytes of the extra line as stray bytes. The line therefore does
    // not count as dropped either, since it lies beyond the announced total.
    QCOMPARE(r.port.consumed, stream.size() + 640);
    QCOMPARE(r.receiver.position().picturesCompleted, 1);
    QCOMPARE(r.receiver.position().linesDropped, 0);
    const QByteArray expected = Stream::expectedFrame(1);
    QCOMPARE(r.frame(), expected);
    QCOMPARE(r.host.clipboard.size(), 1);
    QCOMPARE(r.host.clipboard.first(), Stream::expectedViewer(expected));
    QVERIFY(QDir(dir.path()).isEmpty());
}

void TestReceiver::smallTotal_data()
{
    QTest::addColumn<QByteArray>("totalBytes");
    QTest::addColumn<int>("shown");

    // The header alone brings the count to 12, so any total up to 12 is reached before the first
    // line. The total is a signed number: ff ff ff ff is -1, and read as unsigned it would leave
    // the receiver waiting for some 4 billion bytes.
    QTest::newRow("12") << QByteArray::fromHex("0c000000") << 12;
    QTest::newRow("0") << QByteArray::fromHex("00000000") << 0;
    QTest::newRow("-1") << QByteArray::fromHex("ffffffff") << -1;
}

void TestReceiver::smallTotal()
{
    QFETCH(QByteArray, totalBytes);
    QFETCH(int, shown);

    Reception r;
    r.port.feed(Stream::greeting() + totalBytes + Stream::info + Stream::line(1, 0));
    QVERIFY(stepUntil(r, [&] { return r.receiver.position().phase == rsData; }));

    // The next step completes the picture without reading the line that waits.
    QVERIFY(r.receiver.ReceiveStep(r.port));
    QCOMPARE(r.receiver.position().phase, rsArm);
    // The whole line is still in the port. Only the following run feeds it to the hunt, which
    // finds no sync string in it.
    QCOMPARE(r.port.pending(), 640);

    r.run();
    QCOMPARE(r.host.events, pictureEvents(shown, {}));
    QCOMPARE(r.receiver.position().phase, rsSync);
    // No line was drawn, so the frame still holds only the zeros it began with.
    QCOMPARE(r.frame(), QByteArray(FrameStoreBytes, '\0'));
}

void TestReceiver::lastLineCutShort_data()
{
    QTest::addColumn<int>("waitingExtra"); // bytes beyond the announced count, already waiting
    QTest::addColumn<QList<int>>("drawn");
    // Bytes still in the port when the picture completes. In the second row 740 + 600 = 1340 bytes
    // wait; the two reads of 640 take 1280 of them, which leaves 60 and the 640 fed later.
    QTest::addColumn<int>("leftForHunt");

    // 640 more bytes arrive later in both cases.
    QTest::newRow("only the announced bytes") << 0 << QList<int>{0} << 640;
    QTest::newRow("more waiting: the last read completes the line") << 600 << QList<int>{0, 1} << 60 + 640;
}

void TestReceiver::lastLineCutShort()
{
    QFETCH(int, waitingExtra);
    QFETCH(QList<int>, drawn);
    QFETCH(int, leftForHunt);

    Reception r;
    // The announced 752 bytes end 100 bytes into the second line. The receiver still asks for a
    // whole line at that point: with only 100 bytes waiting the line stays incomplete and is not
    // drawn, with more waiting it is filled and drawn.
    const qint32 total = 12 + 640 + 100;
    r.port.feed(Stream::greeting() + Stream::header(total) + Stream::lines(1, 3).left(740 + waitingExtra));
    // Fed separately, so that the read of the second line ends with the first portion instead of
    // running on into these bytes.
    r.port.feed(Stream::line(1, 3));
    QVERIFY(stepUntil(r, [&] { return r.receiver.position().picturesCompleted == 1; }));
    QCOMPARE(r.port.pending(), leftForHunt);

    r.run();
    QCOMPARE(r.host.events, pictureEvents(total, drawn));
    QCOMPARE(r.frame(), Stream::expectedFrame(1, int(drawn.size())));
}

void TestReceiver::linesBeyondTheLastRow()
{
    Reception r;
    const qint32 total = Stream::totalFor(243);
    const QByteArray stream = Stream::greeting() + Stream::header(total) + Stream::lines(1, 243);

    r.port.feed(stream.chopped(1));
    r.run();
    QCOMPARE(r.receiver.position().picturesCompleted, 0);
    QCOMPARE(r.receiver.position().line, 242);
    QCOMPARE(r.receiver.position().linesDropped, 2);

    r.port.feed(stream.right(1)); // the step that reads the last byte completes the picture
    QVERIFY(r.receiver.ReceiveStep(r.port));
    QCOMPARE(r.receiver.position().picturesCompleted, 1);
    QCOMPARE(r.receiver.position().phase, rsArm);
    QCOMPARE(r.receiver.position().line, 243);
    QCOMPARE(r.receiver.position().linesDropped, 3);
    // Dropped lines still count toward the total, but the host is told only of the 240 that were
    // drawn.
    QCOMPARE(r.host.events, pictureEvents(total, rowRange(240)));
    const QByteArray expected = Stream::expectedFrame(1, 240);
    QCOMPARE(r.frame(), expected);
    QCOMPARE(r.host.clipboard.first(), Stream::expectedViewer(expected));
}

void TestReceiver::failedReply()
{
    Reception r;
    // Makes just the first write fail; the second reply goes through.
    r.port.failWrites = 1;
    r.port.feed(QByteArray("QORVANT:ab\r") + "cd\r" + Stream::header(FullPictureBytes) + Stream::lines(1, 240));

    QVERIFY(stepUntil(
        r, [&] { return !r.port.writes().isEmpty(); }, 100));
    // A refused reply leaves the receiver in the greeting line. It does not return to the hunt, so
    // the sender needs no second sync string, only another carriage return.
    QCOMPARE(r.receiver.position().phase, rsLineEnd);
    const qsizetype n = r.port.calls.size();
    // The failed write is followed directly by the error query, the same pairing that nothingRead
    // checks for reads.
    QCOMPARE(r.port.calls.at(n - 2).kind, ScriptedPort::Call::Write);
    QCOMPARE(r.port.calls.at(n - 2).result, -1);
    QCOMPARE(r.port.calls.at(n - 1).kind, ScriptedPort::Call::Error);

    r.run();
    const QList<ScriptedPort::Call> writes = r.port.writes();
    QCOMPARE(writes.size(), 2);
    QCOMPARE(writes.at(1).bytes, QByteArray("OK\r"));
    QCOMPARE(writes.at(0).consumed, 11);
    QCOMPARE(writes.at(1).consumed, 14); // again only after the next CR
    // The events equal those of an undisturbed picture, so neither the refusal nor the second
    // greeting line shows up at the host.
    QCOMPARE(r.host.events, pictureEvents(153612, rowRange(240)));
    QCOMPARE(r.frame(), Stream::expectedFrame(1));
}

void TestReceiver::nothingRead_data()
{
    QTest::addColumn<int>("at"); // stream bytes delivered before the empty or failed read
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("ownStep"); // the read is the first of its step

    const int greeting = int(Stream::greeting().size()); // 14
    const int lines = greeting + 12;
    QTest::newRow("0 while hunting") << 4 << 0 << true;
    QTest::newRow("-1 while hunting") << 4 << -1 << true;
    // At byte 11 the sync string (bytes 2 to 9) and one greeting character have been read. A
    // greeting line is read in a loop within one step, so the failing read comes after a good one
    // in the same step and cannot be watched on its own.
    QTest::newRow("-1 in the greeting line") << 11 << -1 << false;
    QTest::newRow("0 in the header") << greeting + 5 << 0 << true;
    QTest::newRow("-7 in the header") << greeting + 5 << -7 << true;
    QTest::newRow("-1 inside a line") << lines + 300 << -1 << true;
    QTest::newRow("0 at a line boundary") << lines + 640 << 0 << true;
    // The gap lies at 26 + 240 * 640 - 1 = 153625, one byte short of the end, where a miscounted
    // failure would complete the picture early or never.
    QTest::newRow("-1 before the last byte") << lines + 240 * 640 - 1 << -1 << true;
}

void TestReceiver::nothingRead()
{
    QFETCH(int, at);
    QFETCH(int, result);
    QFETCH(bool, ownStep);

    Reception r;
    const QByteArray stream = Stream::picture(1);
    r.port.feed(stream.left(at));
    // Queued between the two portions, so the failure comes exactly after `at` bytes.
    r.port.failRead(result);
    r.port.feed(stream.mid(at));

    bool met = false;
    for (int step = 0; step < 100'000; ++step) {
        if (r.port.nextReadFails()) {
            met = true;
            const StreamPosition before = r.receiver.position();
            const qsizetype callsBefore = r.port.calls.size();
            QVERIFY(!r.receiver.ReceiveStep(r.port));
            QCOMPARE(described(r.receiver.position()), described(before));
            QVERIFY(r.receiver.position() == before);
            // One read and one error query, and no second attempt within the same step.
            QCOMPARE(r.port.calls.size(), callsBefore + 2);
            QCOMPARE(r.port.calls.at(callsBefore).result, result);
            QCOMPARE(r.port.calls.at(callsBefore + 1).kind, ScriptedPort::Call::Error);
            continue;
        }
        // A step may return false with bytes still waiting, as in the greeting line when its read
        // fails, so the loop ends only when the port is dry as well.
        if (!r.receiver.ReceiveStep(r.port) && r.port.dry())
            break;
    }
    QCOMPARE(met, ownStep);

    // Every read that gave nothing, and only those, was followed by GetCommError.
    for (qsizetype i = 0; i < r.port.calls.size(); ++i) {
        const ScriptedPort::Call &call = r.port.calls.at(i);
        const bool emptyRead = call.kind == ScriptedPort::Call::Read && call.result <= 0;
        const bool errorNext = i + 1 < r.port.calls.size() && r.port.calls.at(i + 1).kind == ScriptedPort::Call::Error;
        if (call.kind != ScriptedPort::Call::Error)
            QCOMPARE(errorNext, emptyRead);
    }
    QCOMPARE(r.host.events, pictureEvents(153612, rowRange(240)));
    QCOMPARE(r.frame(), Stream::expectedFrame(1));
}

void TestReceiver::armStepReadsNothing()
{
    Reception r;
    // A picture abandoned among its lines leaves the whole sync string matched and 999 bytes
    // counted; End and Start re-arm.
    r.port.feed(Stream::greeting() + Stream::header(FullPictureBytes) + Stream::lines(1, 2).left(987));
    // 987 bytes are one line of 640 and 347 of the next; with the 12 of the header that makes 999.
    r.run();
    QCOMPARE(r.receiver.position().syncMatched, 8);
    QCOMPARE(r.receiver.position().bytesReceived, 999);
    r.receiver.close();
    r.port.clear();
    r.receiver.arm();
    r.port.feed("QORVANT:");
    const qsizetype calls = r.port.calls.size();
    const QStringList events = r.host.events;

    // The first step after arm() only resets the position. It counts as work done, though the port
    // is not touched and the waiting "QORVANT:" stays where it is.
    QVERIFY(r.receiver.ReceiveStep(r.port));
    QCOMPARE(r.port.calls.size(), calls);
    QCOMPARE(r.receiver.position().phase, rsSync);
    QCOMPARE(r.receiver.position().syncMatched, 0);
    // The count is preset to the 12 bytes of the header and not to 0, so while the lines arrive it
    // can be compared directly with the announced total.
    QCOMPARE(r.receiver.position().bytesReceived, 12);
    QCOMPARE(r.host.events, events);
    // The string hunted for is "QORVANT:", all 8 of its characters.
    for (int matched = 1; matched < 8; ++matched) {
        // One character per step: seven steps raise the match from 1 to 7, and the eighth changes
        // the state.
        QVERIFY(r.receiver.ReceiveStep(r.port));
        QCOMPARE(r.receiver.position().phase, rsSync);
        QCOMPARE(r.receiver.position().syncMatched, matched);
    }
    QVERIFY(r.receiver.ReceiveStep(r.port));
    QCOMPARE(r.receiver.position().phase, rsLineEnd);
}

void TestReceiver::closedStepDoesNothing()
{
    Reception r;
    r.receiver.close();
    r.port.feed(Stream::picture(1));

    QVERIFY(!r.receiver.ReceiveStep(r.port));
    QVERIFY(r.port.calls.isEmpty());
    QCOMPARE(r.receiver.position().phase, rsClosed);
    QVERIFY(r.host.events.isEmpty());
}

void TestReceiver::endDuringTransfer_data()
{
    QTest::addColumn<int>("at"); // bytes of the first picture before End
    QTest::addColumn<int>("linesSoFar");

    const int lines = int(Stream::greeting().size()) + 12;
    QTest::newRow("after the sync string") << 11 << 0;
    // Four bytes short of the lines, so 8 of the 12 header bytes have been taken.
    QTest::newRow("in the header") << lines - 4 << 0;
    QTest::newRow("among the lines") << lines + 100 * 640 + 5 << 100;
}

void TestReceiver::endDuringTransfer()
{
    QFETCH(int, at);
    QFETCH(int, linesSoFar);

    Reception r;
    r.port.feed(Stream::picture(1).left(at));
    r.run();
    // Relies on the order of the state values: those from rsLineEnd on belong to a transfer under
    // way, while the closed, arming and hunting states come before it.
    QVERIFY(r.receiver.position().phase >= rsLineEnd);

    // End closes the port; a closed receiver does nothing.
    r.receiver.close();
    QVERIFY(!r.receiver.ReceiveStep(r.port));
    const QStringList atEnd = r.host.events;
    QCOMPARE(atEnd.first(), QStringLiteral("save off"));
    // An abandoned picture is never finished on its behalf: no clipboard copy, and saving is not
    // enabled again. The lines already drawn stay in the frame.
    QVERIFY(!atEnd.contains(QStringLiteral("clipboard")));
    QVERIFY(!atEnd.contains(QStringLiteral("save on")));
    QCOMPARE(r.drawnRows(), rowRange(linesSoFar));
    QCOMPARE(r.frame(), Stream::expectedFrame(1, linesSoFar));

    // Start opens the port with empty queues and re-arms; the hunt starts afresh.
    r.port.clear();
    // The port is cleared first, so that the hunt cannot begin with leftovers of the first
    // picture.
    r.receiver.arm();
    r.port.feed(Stream::picture(2));
    r.run();
    QCOMPARE(r.host.events.mid(atEnd.size()), pictureEvents(153612, rowRange(240)));
    QCOMPARE(r.host.clipboard.size(), 1);
    QCOMPARE(r.frame(), Stream::expectedFrame(2));
}

// Whoever takes a completed picture finds the receiver armed for the next one: a taker done
// with it at once has the waiting status shown by a receiver that waits indeed.
void TestReceiver::pictureHandedOnArmed()
{
    Reception r;
    QList<StreamPosition> handedOn;
    // Receiver and slot live in the same thread, so the slot runs inside the emit and records the
    // position of that very moment, not the one after the run.
    QObject::connect(&r.receiver, &Receiver::pictureCompleted, &r.receiver, [&] { handedOn << r.receiver.position(); });
    r.port.feed(Stream::picture(1));
    r.run();
    QCOMPARE(handedOn.size(), 1);
    QCOMPARE(handedOn.first().phase, rsArm);
    QCOMPARE(handedOn.first().picturesCompleted, qint64(1));
    QCOMPARE(handedOn.first().offset, qint64(Stream::picture(1).size()));
    QCOMPARE(r.host.events, pictureEvents(153612, rowRange(240)));
}

void TestReceiver::autoSave_data()
{
    QTest::addColumn<bool>("on");
    QTest::addColumn<int>("pictures");
    QTest::addColumn<QString>("subfolder");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("waiting"); // final status panel text

    QTest::newRow("off") << false << 1 << QString() << QStringList() << "受信待ち";
    QTest::newRow("on") << true << 1 << QString() << QStringList{"6CPD0509.BMP"} << "受信待ち";
    QTest::newRow("two pictures in one second")
        << true << 2 << QString() << QStringList{"6CPD0509.BMP", "6CPD0509_2.BMP"} << "受信待ち";
    // The subfolder is never created, so the save fails. The picture itself still completes and
    // reaches the clipboard; only the final status text differs.
    QTest::newRow("folder missing") << true << 1 << "missing" << QStringList() << "save error!!-1";
}

void TestReceiver::autoSave()
{
    QFETCH(bool, on);
    QFETCH(int, pictures);
    QFETCH(QString, subfolder);
    QFETCH(QStringList, files);
    QFETCH(QString, waiting);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Reception r;
    r.host.autoSave = on;
    // The folder must end in a slash, because the expected paths are formed by putting the file
    // name straight behind it.
    r.host.folder = (subfolder.isEmpty() ? dir.path() : dir.filePath(subfolder)) + QLatin1Char('/');
    r.host.saver.namer().setClock(christmas);
    for (int p = 1; p <= pictures; ++p)
        r.port.feed(Stream::picture(p));
    r.run();

    QStringList events;
    // A picture without an expected file gets an empty path, which stands for no save in its
    // events. That covers both automatic saving switched off and the missing folder.
    for (int p = 0; p < pictures; ++p)
        events +=
            pictureEvents(153612, rowRange(240), p < files.size() ? r.host.folder + files.at(p) : QString(), waiting);
    QCOMPARE(r.host.events, events);
    // The host hears of a failed save directly, with the file it concerns.
    QStringList failed;
    if (waiting != QStringLiteral("受信待ち"))
        failed << r.host.folder + QStringLiteral("6CPD0509.BMP: ") + waiting;
    QCOMPARE(r.host.failedSaves, failed);

    QStringList written = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    // Sorted by character code, so the order does not depend on how the directory lists its
    // entries: '.' comes before '_', which puts 6CPD0509.BMP ahead of 6CPD0509_2.BMP as in the
    // table.
    std::sort(written.begin(), written.end());
    QCOMPARE(written, files);
    const QByteArray headers = bitmapFileHeader() + bitmapInfoHeader();
    for (int p = 0; p < files.size(); ++p) {
        const QByteArray file = readFile(dir.filePath(files.at(p)));
        // 54 bytes of headers and 240 rows of 960 bytes: 54 + 230400 = 230454.
        QCOMPARE(file.size(), 230454);
        QCOMPARE(file.left(54), headers);
        QCOMPARE(file.mid(54), Stream::expectedFrame(p + 1));
    }
    QCOMPARE(r.host.clipboard.size(), pictures);
    for (int p = 0; p < pictures; ++p)
        QCOMPARE(r.host.clipboard.at(p), Stream::expectedViewer(Stream::expectedFrame(p + 1)));
}

void TestReceiver::observerFollowsTheSteps_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<int>("failedReplies");
    QTest::addColumn<QString>("saveTo"); // "": no automatic saving; "folder": a folder that takes it
    QTest::addColumn<QStringList>("events");

    const QByteArray greeting = Stream::greeting(); // 07 ff, the sync string, "abc\r"
    // The number in front is the stream offset at which the thing reported begins, or ends for the
    // reply and the completion. Here the greeting ends at 14, the header fills 14 to 25, and two
    // lines of 640 bytes from 26 on end at 1306.
    QTest::newRow("two lines") << greeting + Stream::header(Stream::totalFor(2)) + Stream::lines(1, 2) << 0 << QString()
                               << QStringList{"0 stray 2 07ff", "2 sync",         "10 greeting 4 6162630d",
                                              "14 reply sent",  "14 header 1292", "26 line 0 drawn",
                                              "1306 complete 1"};
    // The four characters that matched before the X turn out to be stray as well, so all five
    // bytes are reported together once the real sync string is found at 5.
    QTest::newRow("partial match among the stray bytes")
        << QByteArray("QORVXQORVANT:\r") + Stream::header(12) << 0 << QString()
        << QStringList{"0 stray 5 514f525658", "5 sync",       "13 greeting 1 0d",
                       "14 reply sent",        "14 header 12", "26 complete 1"};
    // After the refusal the next greeting line is reported by itself, from 14 with 5 bytes, and
    // only the second reply at 19 opens the way to the header.
    QTest::newRow("refused reply")
        << greeting + "more\r" + Stream::header(12) << 1 << QString()
        << QStringList{"0 stray 2 07ff",           "2 sync",        "10 greeting 4 6162630d", "14 reply refused",
                       "14 greeting 5 6d6f72650d", "19 reply sent", "19 header 12",           "31 complete 1"};
    QTest::newRow("lines past the 240th, a cut line")
        << greeting + Stream::header(Stream::totalFor(241) + 100) + Stream::lines(1, 242).left(241 * 640 + 100) << 0
        << QString()
        << QStringList{"0 stray 2 07ff",     "2 sync",           "10 greeting 4 6162630d", "14 reply sent",
                       "14 header 154352",   "26 line 0 drawn",  "152986 line 239 drawn",  "153626 line 240 dropped",
                       "154266 cut 241 100", "154366 complete 1"};
    QTest::newRow("saved") << greeting + Stream::header(12) << 0 << QStringLiteral("folder")
                           << QStringList{"0 stray 2 07ff", "2 sync",        "10 greeting 4 6162630d", "14 reply sent",
                                          "14 header 12",   "26 complete 1", "26 saved 6CPD0509.BMP"};
    QTest::newRow("not saved") << greeting + Stream::header(12) << 0 << QStringLiteral("missing")
                               << QStringList{"0 stray 2 07ff",
                                              "2 sync",
                                              "10 greeting 4 6162630d",
                                              "14 reply sent",
                                              "14 header 12",
                                              "26 complete 1",
                                              "26 not saved 6CPD0509.BMP: save error!!-1"};
    // What an unfinished hunt or greeting holds is told when asked, at the end of a stream.
    QTest::newRow("ends in the hunt") << QByteArray("xyQORVA") << 0 << QString()
                                      << QStringList{"0 stray 7 7879514f525641"};
    QTest::newRow("ends in the greeting")
        << QByteArray("QORVANT:ab") << 0 << QString() << QStringList{"0 sync", "8 greeting 2 6162 unfinished"};
}

void TestReceiver::observerFollowsTheSteps()
{
    QFETCH(QByteArray, stream);
    QFETCH(int, failedReplies);
    QFETCH(QString, saveTo);
    QFETCH(QStringList, events);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The same stream to a receiver that is followed and to one that is not.
    Reception followed;
    Reception alone;
    RecordingObserver observer;
    followed.receiver.setObserver(&observer);
    followed.host.followSaves = [&observer](qint64 end, const SaveResult &result) {
        observer.saveSettled(end, result);
    };
    // Both receptions get the same settings, clock and stream. They differ in the folder they save
    // to, so that the second does not find the first one's file and take another name.
    for (Reception *r : {&followed, &alone}) {
        const QString folder = dir.filePath(r == &followed ? QStringLiteral("followed") : QStringLiteral("alone"));
        // For "missing" the folder is left out on purpose while automatic saving stays on, which
        // makes the save fail.
        if (saveTo != QLatin1String("missing"))
            QVERIFY(QDir().mkpath(folder));
        r->host.autoSave = !saveTo.isEmpty();
        r->host.folder = folder + '/';
        r->host.saver.namer().setClock(christmas);
        r->port.failWrites = failedReplies;
        r->port.feed(stream);
        r->run();
    }
    // Must come after the run: stray bytes or greeting text still held when the stream ends have
    // had no event of their own yet. For a stream that ended with a complete picture it adds
    // nothing.
    followed.receiver.reportUnfinished();
    QCOMPARE(observer.events, events);
    QCOMPARE(observer.lastEnd, qint64(stream.size()));
    QCOMPARE(followed.receiver.position().offset, qint64(stream.size()));
    // Being followed changes nothing the receiver does.
    QCOMPARE(followed.host.events.replaceInStrings(QStringLiteral("/followed/"), QStringLiteral("/alone/")),
             alone.host.events);
    QVERIFY(followed.frame() == alone.frame());
}

// Runs the tests with a core application only, so they need no display. The include after it is
// required because a class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestReceiver)
#include "tst_receiver.moc"
