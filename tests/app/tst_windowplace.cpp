// SPDX-License-Identifier: MIT
// Where the real lumidex opens on a virtual X display: at its designed place where it fits,
// and moved onto the screen where, at a large scale, it would not.
#include "cannotrun.h"
#include "programs.h"
#include "virtualdisplay.h"

#include <QDir>
#include <QProcess>
#include <QRect>
#include <QTemporaryDir>
#include <QTest>

class TestWindowPlace : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void place_data();
    void place();

private:
    VirtualDisplay m_display;
};

void TestWindowPlace::initTestCase()
{
    if (!VirtualDisplay::available())
        CANNOT_RUN("needs Xvfb and xdotool (./test.sh installs them)");
    QVERIFY(m_display.start(QSize(1280, 1024)));
}

void TestWindowPlace::place_data()
{
    QTest::addColumn<QString>("scale");
    QTest::addColumn<QString>("fontDpi");
    QTest::addColumn<bool>("designedPlace");
    QTest::newRow("designed scale") << "1"
                                    << "96" << true;
    QTest::newRow("twice, 144 dpi font") << "2"
                                         << "144" << false;
}

void TestWindowPlace::place()
{
    QFETCH(QString, scale);
    QFETCH(QString, fontDpi);
    QFETCH(bool, designedPlace);
    QTemporaryDir config;
    QVERIFY(config.isValid());
    QProcessEnvironment env = m_display.environment();
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), scale);
    env.insert(QStringLiteral("QT_FONT_DPI"), fontDpi);
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QVERIFY(m_display.startLumidex(program, QFile::encodeName(config.path()), env));
    const QString window = m_display.waitForWindow(QStringLiteral("Lumidex2"));
    QVERIFY(!window.isEmpty());
    QRect shown;
    for (const QString &line :
         m_display.xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window}).split(u'\n')) {
        const QString value = line.section(u'=', 1);
        if (line.startsWith(QLatin1String("X=")))
            shown.moveLeft(value.toInt());
        else if (line.startsWith(QLatin1String("Y=")))
            shown.moveTop(value.toInt());
        else if (line.startsWith(QLatin1String("WIDTH=")))
            shown.setWidth(value.toInt());
        else if (line.startsWith(QLatin1String("HEIGHT=")))
            shown.setHeight(value.toInt());
    }
    const QString where =
        QStringLiteral("%1,%2 %3x%4").arg(shown.x()).arg(shown.y()).arg(shown.width()).arg(shown.height());
    if (designedPlace) {
        QCOMPARE(shown, QRect(QPoint(174, 107), QSize(456, 335)));
    } else {
        // Bigger than the designed size; each way it lies on the screen where it fits, and
        // starts at the screen's edge where it does not.
        QVERIFY2(shown.width() > 456 && shown.height() > 335, qPrintable(where));
        QVERIFY2(shown.width() > 1280 ? shown.x() == 0 : shown.x() >= 0 && shown.right() < 1280, qPrintable(where));
        QVERIFY2(shown.height() > 1024 ? shown.y() == 0 : shown.y() >= 0 && shown.bottom() < 1024, qPrintable(where));
    }
    program.terminate();
    QVERIFY(program.waitForFinished(20000));
}

QTEST_GUILESS_MAIN(TestWindowPlace)
#include "tst_windowplace.moc"
