// SPDX-License-Identifier: MIT
// A line sent at one bit rate and received at another: what the receiver delivers, worked out
// by hand for a few frames, and which rates the bytes of a greeting so received give away.
#include "reception/nopicturewatch.h"
#include "serialline/bitrates.h"
#include "serialline/linesampling.h"

#include <QRandomGenerator>
#include <QTest>

class TestLineSampling : public QObject
{
    Q_OBJECT

private slots:
    void seenAtRate_data();
    void seenAtRate();
    void deviceRateOfAGreeting();
    void noRateInNoise();
};

void TestLineSampling::seenAtRate_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<int>("sentRate");
    QTest::addColumn<int>("receiverRate");
    QTest::addColumn<QByteArray>("seen");

    QTest::newRow("same rate") << QByteArray("QORVANT:\r\x00\xff", 11) << 57600 << 57600
                               << QByteArray("QORVANT:\r\x00\xff", 11);
    // The start bit lasts two received bits: the lowest data bit is taken from it.
    QTest::newRow("sent at half the rate") << QByteArray("\xff") << 9600 << 19200 << QByteArray("\xfe");
    // Low for 9 sent bits, over 100 received ones: one break, read as a zero byte.
    QTest::newRow("a long low, a break") << QByteArray(1, '\0') << 9600 << 115200 << QByteArray(1, '\0');
    // Each received bit takes every second sent one: start, bits 1, 3, 5, 7 and the stop.
    QTest::newRow("sent at twice the rate") << QByteArray(1, '\0') << 19200 << 9600 << QByteArray("\xf8");
    QTest::newRow("two frames in one") << QByteArray(2, '\0') << 19200 << 9600 << QByteArray("\x08");
    // Four sent frames in one received: it samples every fourth sent bit from the second on.
    QTest::newRow("four frames in one") << QByteArray("\x00\xff\x00\xff", 4) << 38400 << 9600 << QByteArray("\x8c");
    // The same, but the stop bit falls on a low sent bit: a framing error, which the tty drops.
    QTest::newRow("framing error dropped") << QByteArray("\x00\xff\x00\x00", 4) << 38400 << 9600 << QByteArray();
}

void TestLineSampling::seenAtRate()
{
    QFETCH(QByteArray, sent);
    QFETCH(int, sentRate);
    QFETCH(int, receiverRate);
    QFETCH(QByteArray, seen);
    QCOMPARE(LineSampling::seenAtRate(sent, sentRate, receiverRate).toHex(' '), seen.toHex(' '));
}

void TestLineSampling::deviceRateOfAGreeting()
{
    // Greetings offered again and again, each after an idle line, as a device does that hears
    // no reply; the receiver begins in the middle of one.
    const QByteArray greeting("\r\nQORVANT:LUMIDEX 1.0\r");
    for (const qint32 device : SupportedBitRates) {
        for (const qint32 here : SupportedBitRates) {
            if (device == here)
                continue;
            const QByteArray seen = LineSampling::seenAtRate(greeting, device, here);
            const QByteArray skipped = seen.mid(seen.size() / 2) + seen + seen + seen;
            const std::optional<qint32> found = deviceRateOf(skipped, here);
            const QByteArray pair = QByteArray::number(device) + " seen at " + QByteArray::number(here);
            // A slower device's bits span several frames here and show its rate; a faster one's
            // greeting shrinks to a few bytes that could come from any rate.
            if (device < here)
                QVERIFY2(found == device, pair.constData());
            else
                QVERIFY2(!found, pair.constData());
        }
    }
}

void TestLineSampling::noRateInNoise()
{
    QRandomGenerator random(28);
    QByteArray noise(100000, Qt::Uninitialized);
    for (char &byte : noise)
        byte = char(random.bounded(256));
    for (const qint32 here : SupportedBitRates)
        QVERIFY(!deviceRateOf(noise, here));
}

QTEST_GUILESS_MAIN(TestLineSampling)
#include "tst_linesampling.moc"
