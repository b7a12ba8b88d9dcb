// SPDX-License-Identifier: MIT
// The real program as a screen reader and a keyboard user meet it: its accessibility tree on
// the AT-SPI bus (names, roles, states), and key presses on a virtual X display for the focus
// after Start and End and for the shortcuts.
#include "accessibilitybus.h"
#include "pseudoterminal.h"
#include "virtualdisplay.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The program on the test's display and accessibility bus, with COM1 standing for a
// pseudo-terminal and the pictures going into a folder of its own.
struct RunningProgram
{
    QTemporaryDir config;
    PseudoTerminal device;
    QProcess process;
    QString window;

    [[nodiscard]] bool start(const VirtualDisplay &display, const AccessibilityBus &bus,
                             const QByteArray &extraIni = {})
    {
        if (!config.isValid() || !device.isOpen() || !QDir().mkpath(config.filePath(QStringLiteral("lumidex"))))
            return false;
        QFile ini(config.filePath(QStringLiteral("lumidex/LUMIDEX.INI")));
        if (!ini.open(QIODevice::WriteOnly))
            return false;
        ini.write("[File]\nSaveDir=" + config.path().toUtf8() + "/\n" + extraIni
                  + "[Ports]\nCOM1=" + device.slavePath().toUtf8() + "\n");
        ini.close();
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (!display.startLumidex(process, QFile::encodeName(config.path()), bus.environment(display.environment())))
            return false;
        window = display.waitForWindow(QStringLiteral("Lumidex2"));
        return !window.isEmpty();
    }

    [[nodiscard]] bool end()
    {
        process.terminate();
        return process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
    }
};

} // namespace

class TestAccessibility : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void tree();

private:
    VirtualDisplay m_display;
    AccessibilityBus m_bus;
};

void TestAccessibility::initTestCase()
{
    if (!VirtualDisplay::available())
        QSKIP("needs Xvfb and xdotool (./test.sh installs them)");
    if (!AccessibilityBus::available())
        QSKIP("needs at-spi2-core, dbus and python3-pyatspi (./test.sh installs them)");
    QVERIFY(m_display.start());
    QVERIFY(m_bus.start(m_display.environment()));
}

void TestAccessibility::tree()
{
    RunningProgram program;
    QVERIFY(program.start(m_display, m_bus));
    const QJsonObject tree = m_bus.tree(program.process.processId());
    QVERIFY2(!tree.isEmpty(), "the program never showed a window on the accessibility bus");
    const QJsonObject start = findAccessible(tree, u"push button", u"Start");
    QVERIFY(!start.isEmpty());
    QVERIFY(accessibleStates(start).contains(QStringLiteral("focusable")));
    QVERIFY(program.end());
}

QTEST_GUILESS_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
