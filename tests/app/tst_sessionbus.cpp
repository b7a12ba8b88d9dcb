// SPDX-License-Identifier: MIT
// Nothing on the session bus may hold the window back. The real lumidex on a virtual X display,
// with a session bus that takes connections and never answers (a stopped bus daemon: a socket
// that listens and never accepts), must show its window and end in order, going on without the
// bus; with a bus that answers, it uses it as before and says nothing.
#include "cannotrun.h"
#include "desktopsession.h"
#include "virtualdisplay.h"

#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
const QByteArray SilentBusWarning = "the session bus does not answer; going on without it";
} // namespace

class TestSessionBus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void windowAppears_data();
    void windowAppears();

private:
    VirtualDisplay m_display;
};

void TestSessionBus::initTestCase()
{
    if (!VirtualDisplay::available() || QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        CANNOT_RUN("needs Xvfb, xdotool and dbus-daemon (./test.sh installs them)");
    QVERIFY(m_display.start());
}

void TestSessionBus::windowAppears_data()
{
    QTest::addColumn<bool>("answers");
    QTest::newRow("a bus that never answers") << false;
    QTest::newRow("a bus that answers") << true;
}

void TestSessionBus::windowAppears()
{
    QFETCH(bool, answers);
    QTemporaryDir temp;
    QVERIFY(temp.isValid());

    QString address;
    int silent = -1;
    const auto closeSilent = qScopeGuard([&silent] {
        if (silent >= 0)
            ::close(silent);
    });
    QProcess bus;
    if (answers) {
        // A private bus of the test's own, with none of this machine's services.
        const QString config = temp.filePath(QStringLiteral("session.conf"));
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(DesktopSession::busConfig());
        file.close();
        bus.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                   QStringLiteral("--print-address=1")});
        QVERIFY(bus.waitForStarted());
        QVERIFY(QTest::qWaitFor([&] { return bus.canReadLine() || bus.waitForReadyRead(100); }, ConditionBoundMs));
        address = QString::fromLatin1(bus.readLine().trimmed());
    } else {
        // Listening, never accepting: the kernel completes each connection, and nobody answers.
        const QByteArray path = QFile::encodeName(temp.filePath(QStringLiteral("bus")));
        silent = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(silent >= 0);
        sockaddr_un name{};
        name.sun_family = AF_UNIX;
        QVERIFY(size_t(path.size()) < sizeof name.sun_path);
        std::memcpy(name.sun_path, path.constData(), size_t(path.size()));
        QCOMPARE(::bind(silent, reinterpret_cast<const sockaddr *>(&name), sizeof name), 0);
        QCOMPARE(::listen(silent, 16), 0);
        address = QStringLiteral("unix:path=") + QFile::decodeName(path);
    }
    QVERIFY(!address.isEmpty());

    QProcessEnvironment env = m_display.environment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    QProcess program;
    QVERIFY(m_display.startLumidex(program, QFile::encodeName(temp.filePath(QStringLiteral("config"))), env));
    const QString window = m_display.waitForWindow(QStringLiteral("Lumidex2"));
    QByteArray errors = program.readAllStandardError();
    QVERIFY2(!window.isEmpty(), errors.constData());

    ::kill(pid_t(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(ConditionBoundMs));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    errors += program.readAllStandardError();
    QVERIFY2(errors.contains(SilentBusWarning) != answers, errors.constData());
    if (answers) {
        bus.terminate();
        QVERIFY(bus.waitForFinished(ConditionBoundMs));
    }
}

QTEST_GUILESS_MAIN(TestSessionBus)
#include "tst_sessionbus.moc"
