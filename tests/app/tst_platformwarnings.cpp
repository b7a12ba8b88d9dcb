// SPDX-License-Identifier: MIT
// A platform plugin's warning that would come at every picture ("no seat") is printed once;
// other messages pass as they are.
#include "system/platformchoice.h"

#include <QLoggingCategory>
#include <QTest>

namespace {
Q_LOGGING_CATEGORY(waylandPlugin, "qt.qpa.wayland")
Q_LOGGING_CATEGORY(ours, "lumidex.test")
} // namespace

class TestPlatformWarnings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { printPlatformWarningsOnce(); }
    void platformWarningOnce();
    void otherWarningsEachTime();
};

void TestPlatformWarnings::platformWarningOnce()
{
    const char *const text = "Can't set clipboard contents with no wl_seats available";
    QTest::ignoreMessage(QtWarningMsg, text);
    QTest::failOnWarning(QRegularExpression(QStringLiteral("wl_seats")));
    for (int picture = 0; picture < 3; ++picture)
        qCWarning(waylandPlugin, "%s", text);
}

void TestPlatformWarnings::otherWarningsEachTime()
{
    for (int picture = 0; picture < 3; ++picture)
        QTest::ignoreMessage(QtWarningMsg, "picture not saved");
    for (int picture = 0; picture < 3; ++picture)
        qCWarning(ours, "picture not saved");
}

QTEST_GUILESS_MAIN(TestPlatformWarnings)
#include "tst_platformwarnings.moc"
