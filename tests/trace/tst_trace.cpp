// SPDX-License-Identifier: MIT
// Each fault the simulator plays, fed to lumidex-capture --trace: the trace names what went
// wrong where, at the stream offsets of the bytes concerned, and the files saved hold what the
// trace says arrived.
#include "bounds.h"
#include "expectedbitmap.h"
#include "files.h"
#include "programs.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// One line of the trace without its time, which differs from run to run.
struct TraceLine
{
    qint64 offset = -1; // -1: a summary line
    QString text;
};

// "     1000  +0.015s  sync string found" -> 1000, "sync string found".
QList<TraceLine> parseTrace(const QByteArray &output)
{
    // The offset, two spaces, a time that may be missing, and the text. Summary lines do not begin
    // with a number, so they fail to match and are kept whole with offset -1.
    static const QRegularExpression event(QStringLiteral("^ *(\\d+)  (?:\\+\\d+\\.\\d{3}s  )?(.*)$"));
    QList<TraceLine> lines;
    for (const QByteArray &raw : output.split('\n')) {
        // Splitting leaves an empty piece after the last newline.
        if (raw.isEmpty())
            continue;
        const QString line = QString::fromUtf8(raw);
        const QRegularExpressionMatch match = event.match(line);
        if (match.hasMatch())
            lines.append({match.captured(1).toLongLong(), match.captured(2)});
        else
            lines.append({-1, line});
    }
    return lines;
}

// Each expectation, in order, begins a trace line: "OFFSET text" pins the offset, "* text"
// takes any, and a summary line is given as it is.
QString missingFrom(const QList<TraceLine> &trace, const QStringList &expected)
{
    // Never moves back, so the expectations must stand in the order of the trace. Lines between
    // two matches are passed over, which lets a row name only what matters to it. The result is
    // the first expectation not met, or an empty string.
    qsizetype at = 0;
    for (const QString &want : expected) {
        const bool anyOffset = want.startsWith(QLatin1String("* "));
        // A summary expectation keeps offset -1, the value parseTrace gives such lines, and its
        // whole text is compared.
        const bool summary = want.startsWith(QLatin1String("summary:"));
        qint64 offset = -1;
        QString text = want;
        if (anyOffset) {
            text = want.mid(2);
        } else if (!summary) {
            // "26 header: 153612" is split at its first space into offset 26 and text "header:
            // 153612".
            const qsizetype space = want.indexOf(QLatin1Char(' '));
            offset = want.left(space).toLongLong();
            text = want.mid(space + 1);
        }
        for (;; ++at) {
            if (at == trace.size())
                return want;
            const TraceLine &line = trace.at(at);
            // Comparing only the beginning lets an expectation leave out what varies, such as the
            // path after "saved: ".
            if (line.text.startsWith(text) && (anyOffset || line.offset == offset)) {
                // Steps past the matched line, so that two equal expectations need two lines.
                ++at;
                break;
            }
        }
    }
    return {};
}

// Shows the trace as it was parsed, for the failure message; summary lines appear with -1.
QString dump(const QList<TraceLine> &trace)
{
    QStringList lines;
    for (const TraceLine &line : trace)
        lines << QStringLiteral("%1 %2").arg(line.offset).arg(line.text);
    return lines.join(QLatin1Char('\n'));
}

} // namespace

class TestTrace : public QObject
{
    Q_OBJECT

private slots:
    void simulatorFaults_data();
    void simulatorFaults();
};

void TestTrace::simulatorFaults_data()
{
    QTest::addColumn<QStringList>("fault");
    QTest::addColumn<bool>("live");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("rowsDelivered"); // of the one saved picture; -1: none saved

    // 153612 is the 12 header bytes and 240 lines of 640.
    const QString faithfulHeader = QStringLiteral("26 header: 153612 = 1:0:64:1:240:0:16:0, 240 lines announced");
    // Appended after the events, since the trace ends with its summary and missingFrom looks only
    // forward.
    const QStringList completes{
        QStringLiteral("summary: pictures completed: 1"), QStringLiteral("summary: stray bytes skipped: 2"),
        QStringLiteral("summary: lines dropped past the 240th: 0"), QStringLiteral("summary: lines cut short: 0"),
        QStringLiteral("summary: the stream ended between pictures")};
    QTest::newRow("no fault") << QStringList() << false
                              << QStringList{"0 stray bytes skipped: 2 (0d 0a)",
                                             "2 sync string found",
                                             "10 greeting: \"LUMIDEX-SIM 1.0\\r\" (16 bytes)",
                                             "26 reply sent: \"OK\\r\"",
                                             faithfulHeader,
                                             "12198 line 20 of 240",
                                             "152998 line 240 of 240",
                                             "153638 picture 1 completed",
                                             "153638 saved: "}
            + completes << 240;
    // 998 more stray bytes than usual move what follows by as much: the header from 26 to 1024,
    // the end from 153638 to 154636.
    QTest::newRow("stray") << QStringList{"--stray", "1000"} << false
                           << QStringList{"0 stray bytes skipped: 1000 (",
                                          "1000 sync string found",
                                          "1024 header: 153612 = 1:0:64:1:240:0:16:0",
                                          "154636 picture 1 completed",
                                          "summary: stray bytes skipped: 1000",
                                          "summary: the stream ended between pictures"}
                           << 240;
    // Without its end the greeting runs on into the header, whose first bytes 0C 58 02 00 show up
    // in the text as \x0c, X, \x02 and \x00. No header is found, so no picture is saved.
    QTest::newRow("no carriage return") << QStringList{"--no-cr"} << false
                                        << QStringList{"2 sync string found",
                                                       "10 greeting: \"LUMIDEX-SIM 1.0\\x0cX\\x02\\x00",
                                                       "summary: pictures completed: 0",
                                                       "summary: the stream ended inside picture 1"}
                                        << -1;
    // The bytes the header lacks are taken from the first line. The last line then stays short by
    // as many, so the stream ends after 239 whole lines.
    QTest::newRow("short header") << QStringList{"--short-header", "5"} << false
                                  << QStringList{"26 header: 153612 = 1:", "summary: pictures completed: 0",
                                                 "summary: the stream ended inside picture 1, at line 239 of 240"}
                                  << -1;
    QTest::newRow("long lines") << QStringList{"--line-bytes", "700"} << false
                                << QStringList{"26 header: 168012 = 1:0:64:1:240:0:16:0, 263 lines announced",
                                               "152998 line 240 of 263",
                                               "153638 lines 241 to 262 dropped: past the 240th row (22 lines)",
                                               "167718 line 263 cut short: 320 of 640 bytes, dropped",
                                               "168038 picture 1 completed",
                                               "168038 saved: ",
                                               "summary: lines dropped past the 240th: 22",
                                               "summary: lines cut short: 1"}
                                << 240;
    // 240 * 600 = 144000 bytes make exactly 225 lines of 640, so none is cut short, but the last
    // 15 rows of the picture receive nothing.
    QTest::newRow("short lines") << QStringList{"--line-bytes", "600"} << false
                                 << QStringList{"26 header: 144012 = 1:0:64:1:240:0:16:0, 225 lines announced",
                                                "143398 line 225 of 225", "144038 picture 1 completed",
                                                "summary: lines cut short: 0"}
                                 << 225;
    // Three lines add 1920 bytes to the length: 153612 + 1920 = 155532, and the picture ends at 26
    // + 155532.
    QTest::newRow("extra lines") << QStringList{"--extra-lines", "3"} << false
                                 << QStringList{"26 header: 155532 = 1:0:64:1:240:0:16:0, 243 lines announced",
                                                "153638 lines 241 to 243 dropped: past the 240th row (3 lines)",
                                                "155558 picture 1 completed",
                                                "summary: lines dropped past the 240th: 3"}
                                 << 240;
    // The header still announces 240 lines; only the stream stops early, after the line that
    // starts at 38 + 99 * 640 = 63398.
    QTest::newRow("cut at line 100") << QStringList{"--cut-at", "100"} << false
                                     << QStringList{faithfulHeader, "63398 line 100 of 240",
                                                    "summary: pictures completed: 0",
                                                    "summary: the stream ended inside picture 1, at line 100 of 240"}
                                     << -1;
    // Offsets are left open in the live rows: how much arrives before the sync word depends on
    // when the port is opened.
    QTest::newRow("no fault, live") << QStringList() << true
                                    << QStringList{"* sync string found",
                                                   "* reply sent: \"OK\\r\"",
                                                   "* header: 153612 = 1:0:64:1:240:0:16:0",
                                                   "* picture 1 completed",
                                                   "* saved: ",
                                                   "summary: pictures completed: 1"}
                                    << 240;
    // Sent before the program listens, a picture is lost to the opening of the port; the
    // next one arrives whole.
    QTest::newRow("no wait, live") << QStringList{"--no-wait"} << true
                                   << QStringList{"* sync string found", "* reply sent: \"OK\\r\"",
                                                  "* header: 153612 = ", "* picture 1 completed",
                                                  "* saved: ",           "summary: pictures completed: 1"}
                                   << 240;
}

// Either records the faulty stream to a file and has it read back, or connects the two programs
// through a pseudo-terminal. From the trace onwards both ways are checked alike.
void TestTrace::simulatorFaults()
{
    QFETCH(QStringList, fault);
    QFETCH(bool, live);
    QFETCH(QStringList, expected);
    QFETCH(int, rowsDelivered);

    QTemporaryDir work;
    QVERIFY(work.isValid());
    // Apart from the recording, so that the count of files below sees only what the program saved.
    const QString folder = work.filePath(QStringLiteral("pictures"));
    QVERIFY(QDir().mkpath(folder));
    const QString recording = work.filePath(QStringLiteral("stream.bin"));

    QProcess sim;
    QProcess capture;
    if (live) {
        // Two pictures are offered and one is taken, so that one may be lost when the port is
        // opened.
        sim.start(builtProgram(QStringLiteral("lumidex-sim")),
                  QStringList{"--pty", "--full-speed", "--count", "2"} + fault);
        QVERIFY(sim.waitForStarted());
        while (!sim.canReadLine())
            QVERIFY2(sim.waitForReadyRead(ConditionBoundMs), sim.readAllStandardError().constData());
        const QString slave = QString::fromLocal8Bit(sim.readLine().trimmed());
        // The recording holds what the receiver took, so the trace's offsets point into it.
        capture.start(
            builtProgram(QStringLiteral("lumidex-capture")),
            {"--trace", "--port", slave, "--baud", "115200", "--count", "1", "--dir", folder, "--record", recording});
    } else {
        QCOMPARE(
            QProcess::execute(builtProgram(QStringLiteral("lumidex-sim")), QStringList{"--output", recording} + fault),
            0);
        capture.start(builtProgram(QStringLiteral("lumidex-capture")),
                      {"--trace", "--input", recording, "--dir", folder});
    }
    QVERIFY(capture.waitForFinished(ConditionBoundMs));
    if (live) {
        // The capture ends after one picture, while the simulator may still have the second to
        // send and would not end by itself in time. How it ends is not checked.
        sim.terminate();
        QVERIFY(sim.waitForFinished(ConditionBoundMs));
    }
    QCOMPARE(capture.exitStatus(), QProcess::NormalExit);
    // A faulty stream is not a failure of the program: the rows without a saved picture expect 0
    // too.
    QCOMPARE(capture.exitCode(), 0);

    const QList<TraceLine> trace = parseTrace(capture.readAllStandardOutput());
    const QString missing = missingFrom(trace, expected);
    QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("missing '%1' in\n%2").arg(missing, dump(trace))));

    // What was saved is what the trace says arrived: the lines after the header it names.
    const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    // Hidden files count as well, so a temporary file left behind fails the test.
    QCOMPARE(files.size(), rowsDelivered < 0 ? 0 : 1);
    if (rowsDelivered < 0)
        return;
    // Taken from the trace rather than computed, because in a live run the header may stand at any
    // offset.
    qint64 headerAt = -1;
    QString saved;
    for (const TraceLine &line : trace) {
        if (line.text.startsWith(QLatin1String("header: ")))
            headerAt = line.offset;
        if (line.text.startsWith(QLatin1String("saved: ")))
            saved = line.text.mid(7);
    }
    QCOMPARE(saved, QDir(folder).filePath(files.first()));
    // The pixel data starts right behind the 12 bytes of header. It is cut into lines of the
    // standard length whatever the simulator meant, as the receiver does: with --line-bytes 700
    // the picture holds the first 240 * 640 bytes.
    QByteArray lines = readFile(recording).mid(headerAt + 12, qsizetype(rowsDelivered) * ExpectedBitmap::WireLineBytes);
    // mid() gives less without complaint when the recording is too short, and the zeros added next
    // would hide it.
    QCOMPARE(lines.size(), qsizetype(rowsDelivered) * ExpectedBitmap::WireLineBytes);
    // Filled up to a whole picture for fileFor; the filled rows are left out of the comparison
    // below.
    lines.resize(ExpectedBitmap::WirePixelBytes, '\0');
    // Rows the picture did not deliver keep what the picture store held; the file is bottom row first.
    const qsizetype delivered = qsizetype(rowsDelivered) * ExpectedBitmap::Width * 3;
    QVERIFY(readFile(saved).right(delivered) == ExpectedBitmap::fileFor(lines).right(delivered));
}

QTEST_GUILESS_MAIN(TestTrace)
#include "tst_trace.moc"
