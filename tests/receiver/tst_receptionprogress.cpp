// SPDX-License-Identifier: MIT
// The progress of a picture as it follows the receiver's position: the lines announced and
// received, the rate of the line and the stall, on a clock the test moves.
#include "receptionfixture.h"

#include "reception/receptionprogress.h"

#include <QTest>

class TestReceptionProgress : public QObject
{
    Q_OBJECT

private slots:
    void lines_data();
    void lines();
    void rateAndStall_data();
    void rateAndStall();
};

void TestReceptionProgress::lines_data()
{
    QTest::addColumn<qint32>("total");
    QTest::addColumn<int>("linesSent");
    QTest::addColumn<qint64>("announced");

    QTest::newRow("full picture, half sent") << FullPictureBytes << 120 << qint64(240);
    // Told once it has completed, a picture's counts stay until the next header.
    QTest::newRow("full picture, complete") << FullPictureBytes << 240 << qint64(240);
    QTest::newRow("a last short line counts") << Stream::totalFor(3) + 100 << 2 << qint64(4);
    QTest::newRow("past the 240th") << Stream::totalFor(250) << 245 << qint64(250);
    QTest::newRow("nothing announced") << 12 << 0 << qint64(0);
    QTest::newRow("negative total") << -1 << 0 << qint64(0);
}

void TestReceptionProgress::lines()
{
    QFETCH(qint32, total);
    QFETCH(int, linesSent);
    QFETCH(qint64, announced);

    ReceptionProgress progress([] { return qint64(0); });
    Reception r;
    r.port.feed(Stream::greeting() + Stream::header(total) + Stream::lines(1, linesSent));
    r.run();
    progress.follow(r.receiver.position());
    QCOMPARE(progress.announcedLines(), announced);
    QCOMPARE(progress.linesReceived(), qint64(linesSent));
}

void TestReceptionProgress::rateAndStall_data()
{
    // Bytes arrive at the given times (ms); then the test samples and looks at `at`.
    QTest::addColumn<QList<qint64>>("arrivals"); // each 1000 bytes
    QTest::addColumn<QList<qint64>>("samples");
    QTest::addColumn<qint64>("at");
    QTest::addColumn<qint64>("bytesPerSecond");
    QTest::addColumn<bool>("stalled");

    QTest::newRow("before a whole window")
        << QList<qint64>{0, 100, 200} << QList<qint64>{500} << qint64(500) << qint64(0) << false;
    QTest::newRow("steady flow") << QList<qint64>{0, 250, 500, 750, 1000} << QList<qint64>{1000} << qint64(1000)
                                 << qint64(5000) << false;
    QTest::newRow("quiet window after a busy one")
        << QList<qint64>{0, 500} << QList<qint64>{1000, 2000} << qint64(2000) << qint64(0) << false;
    QTest::newRow("just short of a stall") << QList<qint64>{0} << QList<qint64>{} << qint64(2999) << qint64(0) << false;
    QTest::newRow("stalled") << QList<qint64>{0, 100} << QList<qint64>{1000, 2000, 3000} << qint64(3100) << qint64(0)
                             << true;
    // After a quiet spell the rate starts with the bytes that end it, not over the silence.
    QTest::newRow("flow after a long silence")
        << QList<qint64>{0, 60000, 60500} << QList<qint64>{61000} << qint64(61000) << qint64(2000) << false;
}

void TestReceptionProgress::rateAndStall()
{
    QFETCH(QList<qint64>, arrivals);
    QFETCH(QList<qint64>, samples);
    QFETCH(qint64, at);
    QFETCH(qint64, bytesPerSecond);
    QFETCH(bool, stalled);

    // The greeting and the header came long before the lines that are measured.
    qint64 now = -10000;
    ReceptionProgress progress([&now] { return now; });
    Reception r;
    r.port.feed(Stream::greeting() + Stream::header(FullPictureBytes));
    r.run();
    progress.follow(r.receiver.position());
    qsizetype sent = 0;
    const QByteArray lines = Stream::lines(1, 240);
    for (const qint64 time : arrivals) {
        now = time;
        r.port.feed(lines.mid(sent, 1000));
        sent += 1000;
        r.run();
        progress.follow(r.receiver.position());
        for (const qint64 sample : samples) {
            if (sample == time)
                progress.sample();
        }
    }
    for (const qint64 sample : samples) {
        if (sample > now) {
            now = sample;
            progress.sample();
        }
    }
    now = at;
    QCOMPARE(progress.bytesPerSecond(), bytesPerSecond);
    QCOMPARE(progress.stalled(), stalled);
}

QTEST_GUILESS_MAIN(TestReceptionProgress)
#include "tst_receptionprogress.moc"
