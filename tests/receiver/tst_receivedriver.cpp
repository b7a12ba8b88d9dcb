// SPDX-License-Identifier: MIT
// Tests of the event-loop driver: it steps a whole picture, says when the port ran dry, waits
// instead of polling, and resumes when woken.
#include "bounds.h"
#include "receptionfixture.h"

#include "reception/receivedriver.h"

#include <QSignalSpy>
#include <QTest>

class TestReceiveDriver : public QObject
{
    Q_OBJECT

private slots:
    void stepsPicturesAndWaitsForBytes();
    void hostHearsOfEachPictureBeforeTheNext();
};

void TestReceiveDriver::stepsPicturesAndWaitsForBytes()
{
    Reception r;
    ReceiveDriver driver(r.receiver, r.port);
    QSignalSpy starved(&driver, &ReceiveDriver::starved);
    r.port.feed(Stream::picture(1));

    driver.setReceiving(true);
    QVERIFY(starved.wait(ConditionBoundMs));
    QCOMPARE(starved.count(), 1);
    QVERIFY(r.port.dry());
    QCOMPARE(r.receiver.position().picturesCompleted, 1);
    QCOMPARE(r.frame(), Stream::expectedFrame(1));

    // Starved, it waits for wake() instead of reading on.
    const qsizetype calls = r.port.calls.size();
    r.port.feed(Stream::picture(2));
    QTest::qWait(50);
    QCOMPARE(r.port.calls.size(), calls);
    QCOMPARE(starved.count(), 1);

    // Woken, it steps at once (or from the event loop when a pass is already due).
    driver.wake();
    QTRY_COMPARE_WITH_TIMEOUT(starved.count(), 2, ConditionBoundMs);
    QCOMPARE(r.receiver.position().picturesCompleted, 2);
    QCOMPARE(r.frame(), Stream::expectedFrame(2));
    QCOMPARE(r.host.events, pictureEvents(153612, rowRange(240)) + pictureEvents(153612, rowRange(240)));

    // Off: a wake-up no longer steps.
    driver.setReceiving(false);
    r.port.feed(Stream::picture(3));
    driver.wake();
    QTest::qWait(50);
    QCOMPARE(r.port.pending(), Stream::picture(3).size());
    QCOMPARE(starved.count(), 2);
}

void TestReceiveDriver::hostHearsOfEachPictureBeforeTheNext()
{
    // Two pictures wait; a host that wants one ends reception when it hears of it. The second
    // greeting must not be answered, or the device sends a picture nobody takes.
    Reception r;
    ReceiveDriver driver(r.receiver, r.port);
    r.port.feed(Stream::picture(1) + Stream::picture(2));
    connect(&driver, &ReceiveDriver::progressed, &driver, [&] {
        if (r.receiver.position().picturesCompleted >= 1)
            driver.setReceiving(false);
    });
    driver.setReceiving(true);
    QTRY_VERIFY_WITH_TIMEOUT(!driver.receiving(), ConditionBoundMs);
    QCOMPARE(r.receiver.position().picturesCompleted, 1);
    QCOMPARE(r.port.writes().size(), 1);
    QCOMPARE(r.port.pending(), Stream::picture(2).size());
}

QTEST_GUILESS_MAIN(TestReceiveDriver)
#include "tst_receivedriver.moc"
