// SPDX-License-Identifier: MIT
// The accessibility bus a screen reader listens on, in a session of the test's own: a private
// session bus, the AT-SPI bus launched on it before the program starts (Qt joins only one that
// is already there), and the tree and events read with pyatspi in a process of their own, so
// that a stuck bus ends in a timeout instead of a hung test.
//
//     AccessibilityBus bus;
//     QVERIFY(bus.start(display.environment()));
//     display.startLumidex(program, config, bus.environment(display.environment()));
//     const QJsonObject tree = bus.tree(program.processId());
//     const QJsonObject end = findAccessible(tree, u"push button", u"End");
#pragma once

#include "bounds.h"

#include <QByteArray>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QTest>

#include <functional>

inline const QString AtSpiBusLauncher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");
inline const QString AtSpiPython = QStringLiteral("/usr/bin/python3");
inline const QString AtSpiWalkScript = QStringLiteral(LUMIDEX_SOURCE_DIR "/tests/common/atspi_walk.py");

class AccessibilityBus
{
public:
    AccessibilityBus() = default;
    ~AccessibilityBus() { stop(); }
    AccessibilityBus(const AccessibilityBus &) = delete;
    AccessibilityBus &operator=(const AccessibilityBus &) = delete;

    // at-spi2-core, dbus and python3-pyatspi are installed (./test.sh installs them).
    [[nodiscard]] static bool available()
    {
        if (!QFileInfo(AtSpiBusLauncher).isExecutable() || !QFileInfo(AtSpiPython).isExecutable())
            return false;
        QProcess probe;
        probe.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--version")});
        if (!probe.waitForFinished(ConditionBoundMs) || probe.exitCode() != 0)
            return false;
        probe.start(AtSpiPython, {QStringLiteral("-c"), QStringLiteral("import pyatspi")});
        return probe.waitForFinished(ConditionBoundMs) && probe.exitStatus() == QProcess::NormalExit
            && probe.exitCode() == 0;
    }

    // Starts the session bus and the accessibility bus on it; `display` is the environment of
    // the display the program will use (the launcher tells the display where the bus is).
    [[nodiscard]] bool start(const QProcessEnvironment &display, int boundMs = ConditionBoundMs)
    {
        m_base = display;
        m_base.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
        m_base.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        m_base.remove(QStringLiteral("NO_AT_BRIDGE"));
        m_session.setProcessEnvironment(m_base);
        m_session.start(QStringLiteral("dbus-daemon"),
                        {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!m_session.waitForStarted())
            return false;
        if (!QTest::qWaitFor([&] { return m_session.canReadLine() || m_session.waitForReadyRead(100); }, boundMs))
            return false;
        m_address = QString::fromUtf8(m_session.readLine().trimmed());
        if (m_address.isEmpty())
            return false;

        m_launcher.setProcessEnvironment(busEnvironment(m_base));
        m_launcher.start(AtSpiBusLauncher, {QStringLiteral("--launch-immediately")});
        if (!m_launcher.waitForStarted())
            return false;
        // The launcher answers on the session bus once the accessibility bus runs.
        return QTest::qWaitFor(
                   [&] {
                       if (m_launcher.state() == QProcess::NotRunning)
                           return true;
                       QProcess ask;
                       ask.setProcessEnvironment(busEnvironment(m_base));
                       ask.start(QStringLiteral("dbus-send"),
                                 {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                                  QStringLiteral("--dest=org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                  QStringLiteral("org.a11y.Bus.GetAddress")});
                       return ask.waitForFinished(ConditionBoundMs) && ask.exitCode() == 0
                           && ask.readAllStandardOutput().contains("unix:");
                   },
                   boundMs)
            && m_launcher.state() == QProcess::Running;
    }

    // Ends the launcher (which ends the accessibility bus) and then the session bus.
    void stop()
    {
        for (QProcess *process : {&m_launcher, &m_session}) {
            if (process->state() == QProcess::NotRunning)
                continue;
            process->terminate();
            if (!process->waitForFinished(ConditionBoundMs)) {
                process->kill();
                process->waitForFinished();
            }
        }
    }

    [[nodiscard]] QString sessionAddress() const { return m_address; }

    // `base` with this session's bus, and Qt told to serve the accessibility bus even though
    // no screen reader has asked for it in the desktop's settings.
    [[nodiscard]] QProcessEnvironment environment(QProcessEnvironment base) const
    {
        base = busEnvironment(base);
        base.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        return base;
    }

    // The accessibility tree of process `pid`, once it shows a window; empty if it does not
    // within `boundMs`. Each node: role, name, description, states, relations, children.
    [[nodiscard]] QJsonObject tree(qint64 pid, int boundMs = ConditionBoundMs) const
    {
        QProcess walk;
        walk.setProcessEnvironment(busEnvironment(m_base));
        walk.start(AtSpiPython,
                   {AtSpiWalkScript, QStringLiteral("tree"), QString::number(pid), QString::number(boundMs / 1000.0)});
        if (!walk.waitForStarted() || !walk.waitForFinished(boundMs + ConditionBoundMs)) {
            walk.kill();
            walk.waitForFinished();
            return {};
        }
        return QJsonDocument::fromJson(walk.readAllStandardOutput()).object();
    }

    // Waits until the tree of `pid` satisfies `holds`; the last tree read (empty if none).
    [[nodiscard]] QJsonObject waitForTree(qint64 pid, const std::function<bool(const QJsonObject &)> &holds,
                                          int boundMs = ConditionBoundMs) const
    {
        QJsonObject last;
        // Each walk is a process of its own that reads the whole tree: a few a second, so that
        // the walks leave the machine to the program.
        (void)QTest::qWaitFor(
            [&] {
                last = tree(pid, boundMs);
                if (!last.isEmpty() && holds(last))
                    return true;
                QTest::qWait(250);
                return false;
            },
            boundMs);
        return last;
    }

    // Starts `listener` reporting the events of `pid` whose types begin with one of `kinds`,
    // one JSON object a line on its standard output (see atspi_walk.py), and waits until it
    // listens. The caller reads the lines and ends the listener.
    [[nodiscard]] bool listen(QProcess &listener, qint64 pid, const QStringList &kinds,
                              int boundMs = ConditionBoundMs) const
    {
        listener.setProcessEnvironment(busEnvironment(m_base));
        listener.start(AtSpiPython,
                       QStringList{AtSpiWalkScript, QStringLiteral("listen"), QString::number(pid)} + kinds);
        if (!listener.waitForStarted())
            return false;
        return QTest::qWaitFor(
                   [&] {
                       return listener.canReadLine() || listener.state() == QProcess::NotRunning
                           || listener.waitForReadyRead(100);
                   },
                   boundMs)
            && listener.readLine().trimmed() == "ready";
    }

private:
    [[nodiscard]] QProcessEnvironment busEnvironment(QProcessEnvironment env) const
    {
        env.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
        env.remove(QStringLiteral("NO_AT_BRIDGE"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
        return env;
    }

    QProcessEnvironment m_base;
    QProcess m_session;
    QProcess m_launcher;
    QString m_address;
};

// Every node of `tree`, the root first.
[[nodiscard]] inline QList<QJsonObject> allAccessibles(const QJsonObject &tree)
{
    QList<QJsonObject> nodes{tree};
    for (qsizetype i = 0; i < nodes.size(); ++i) {
        const QJsonArray children = nodes.at(i).value(QStringLiteral("children")).toArray();
        for (const QJsonValue &child : children)
            nodes.append(child.toObject());
    }
    return nodes;
}

// The first node with this role (as AT-SPI names it: "push button", "frame") and name; an
// empty name matches any.
[[nodiscard]] inline QJsonObject findAccessible(const QJsonObject &tree, QStringView role, QStringView name = {})
{
    const QList<QJsonObject> nodes = allAccessibles(tree);
    for (const QJsonObject &node : nodes) {
        if (node.value(QStringLiteral("role")).toString() == role
            && (name.isEmpty() || node.value(QStringLiteral("name")).toString() == name))
            return node;
    }
    return {};
}

[[nodiscard]] inline QStringList accessibleStates(const QJsonObject &node)
{
    QStringList states;
    const QJsonArray list = node.value(QStringLiteral("states")).toArray();
    for (const QJsonValue &state : list)
        states << state.toString();
    return states;
}

// The names of the targets of one relation ("labelled by", "label for") of `node`.
[[nodiscard]] inline QStringList accessibleRelation(const QJsonObject &node, QStringView relation)
{
    QStringList names;
    const QJsonArray targets = node.value(QStringLiteral("relations")).toObject().value(relation.toString()).toArray();
    for (const QJsonValue &target : targets)
        names << target.toString();
    return names;
}
