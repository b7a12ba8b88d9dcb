// SPDX-License-Identifier: MIT
// The road from launching the real lumidex to the first picture on disk, counted in user
// actions (a launch, a click, a key, a typed path), on a virtual X display: a first run with
// one USB adapter present, an adapter assigned in the port list's menu by mouse and by
// keyboard, and a pseudo-terminal typed under "Other device…". The adapter is the device
// simulator's pseudo-terminal, listed through the injected device list, and the assignment
// must be in the settings file after the end. The menu also opens from the keyboard (Menu key,
// Shift+F10), with the arrow keys going on in its devices.
#include "bounds.h"
#include "cannotrun.h"
#include "files.h"
#include "serialdevicelist.h"
#include "simulator.h"
#include "virtualdisplay.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <cstdio>

namespace {

inline constexpr QPoint PortListCentre(404, 130); // 368,120, 73 x 20

enum class Road { FirstRun, SwappedBeforeStart, AssignedByHand, AssignedByKeyboard, PseudoTerminal };

} // namespace

Q_DECLARE_METATYPE(Road)

class TestFirstPicture : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void road_data();
    void road();
    void menuFromKeyboard_data();
    void menuFromKeyboard();

private:
    // The program's menus open as windows of their own; their places on the screen, once
    // there are `count` (0: once there are none).
    [[nodiscard]] QList<QRect> waitForPopups(const QString &mainWindow, int count) const;
    void clickAt(QPoint onScreen);

    VirtualDisplay m_display;
    int m_actions = 0;
};

void TestFirstPicture::initTestCase()
{
    if (!VirtualDisplay::available())
        CANNOT_RUN("needs Xvfb and xdotool (./test.sh installs them)");
    QVERIFY(m_display.start());
}

void TestFirstPicture::cleanupTestCase()
{
    m_display.stop();
}

QList<QRect> TestFirstPicture::waitForPopups(const QString &mainWindow, int count) const
{
    QList<QRect> popups;
    (void)QTest::qWaitFor(
        [&] {
            popups.clear();
            const QStringList windows = m_display
                                            .xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                      QStringLiteral("--classname"), QStringLiteral("lumidex")})
                                            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            for (const QString &window : windows) {
                if (window == mainWindow)
                    continue;
                QRect place;
                const QStringList shell =
                    m_display.xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window})
                        .split(QLatin1Char('\n'));
                for (const QString &line : shell) {
                    const int value = line.section(QLatin1Char('='), 1).toInt();
                    if (line.startsWith(QLatin1String("X=")))
                        place.moveLeft(value);
                    else if (line.startsWith(QLatin1String("Y=")))
                        place.moveTop(value);
                    else if (line.startsWith(QLatin1String("WIDTH=")))
                        place.setWidth(value);
                    else if (line.startsWith(QLatin1String("HEIGHT=")))
                        place.setHeight(value);
                }
                if (place.width() > 1 && place.height() > 1)
                    popups << place;
            }
            return count == 0 ? popups.isEmpty() : popups.size() >= count;
        },
        ConditionBoundMs);
    return popups;
}

void TestFirstPicture::clickAt(QPoint onScreen)
{
    m_display.xdotool({QStringLiteral("mousemove"), QString::number(onScreen.x()), QString::number(onScreen.y()),
                       QStringLiteral("click"), QStringLiteral("1")});
    ++m_actions;
}

void TestFirstPicture::road_data()
{
    QTest::addColumn<Road>("road");
    QTest::addColumn<int>("actions"); // from the launch to the first picture on disk

    // Launch, Start.
    QTest::newRow("one adapter on a first run") << Road::FirstRun << 2;
    // Launch, Start, with the one adapter swapped for another in between: the one present at
    // Start is taken.
    QTest::newRow("one adapter swapped before Start") << Road::SwappedBeforeStart << 2;
    // Launch, right-click the list, "Assign device", the adapter, Start.
    QTest::newRow("an adapter assigned by hand") << Road::AssignedByHand << 5;
    // Launch, Tab to the list, the Menu key, Down to the adapter, Return, Shift+Tab to Start,
    // Space.
    QTest::newRow("an adapter assigned by keyboard") << Road::AssignedByKeyboard << 7;
    // Launch, right-click the list, "Assign device", "Other device…", the path typed, Return,
    // Start.
    QTest::newRow("a pseudo-terminal") << Road::PseudoTerminal << 7;
}

void TestFirstPicture::road()
{
    QFETCH(Road, road);
    QFETCH(int, actions);
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    // A desktop account: its pictures folder is there, as the desktop session made it.
    const QString home = temp.filePath(QStringLiteral("home"));
    const QString pictures = home + QStringLiteral("/Pictures");
    QVERIFY(QDir().mkpath(pictures));
    const QString config = temp.filePath(QStringLiteral("config"));

    QProcess sim;
    const QString line =
        startSimulator(sim, {QStringLiteral("--count"), QStringLiteral("1"), QStringLiteral("--hold")});
    QVERIFY(!line.isEmpty());
    // The adapter as the system lists it, leading to the simulator's line; its path sorts
    // before the board's port.
    const SerialDevice adapter = ftdiAdapter(QStringLiteral("/dev/ttyACM0"));
    const QMap<QString, QString> lines{{adapter.path, line}};
    QList<SerialDevice> present{boardPort()};
    if (road != Road::PseudoTerminal)
        present << adapter;
    // The adapter plugged in at the launch, pulled before Start.
    const SerialDevice gone = cp210xAdapter();
    const QList<SerialDevice> atLaunch =
        road == Road::SwappedBeforeStart ? QList<SerialDevice>{boardPort(), gone} : present;
    if (!DevicesMachine::available())
        QSKIP("needs unshare and user namespaces for devices of the test's own");
    QTemporaryDir machineFolder;
    QVERIFY(machineFolder.isValid());
    // After a first run there is a settings file, and nothing is assigned by itself.
    const QString iniPath = config + QStringLiteral("/lumidex/LUMIDEX.INI");
    // What COM1 stands for once the device is chosen.
    const QByteArray expected =
        road == Road::PseudoTerminal ? QFile::encodeName(line) : QFile::encodeName(adapter.stablePath);
    const bool firstRun = road == Road::FirstRun || road == Road::SwappedBeforeStart;
    if (!firstRun) {
        QVERIFY(QDir().mkpath(QFileInfo(iniPath).path()));
        QVERIFY(writeFile(iniPath, "[Serial]\nPortIdx=0\n"));
    }

    QProcessEnvironment env = DevicesMachine::environment(m_display.environment());
    env.insert(QStringLiteral("HOME"), home);
    env.remove(QStringLiteral("XDG_PICTURES_DIR"));
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_actions = 0;
    QVERIFY(m_display.startLumidex(program, QFile::encodeName(config), env,
                                   DevicesMachine::wrapper(atLaunch, machineFolder.path(), lines)));
    ++m_actions;
    const QString window = m_display.waitForWindow(QStringLiteral("Lumidex2"));
    QVERIFY2(!window.isEmpty(), "the main window did not appear");
    if (road == Road::SwappedBeforeStart)
        QVERIFY(DevicesMachine::replug(program.processId(), atLaunch, present, lines));
    const QPoint origin = [&] {
        QPoint at;
        const QStringList shell =
            m_display.xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window})
                .split(QLatin1Char('\n'));
        for (const QString &field : shell) {
            if (field.startsWith(QLatin1String("X=")))
                at.setX(field.mid(2).toInt());
            else if (field.startsWith(QLatin1String("Y=")))
                at.setY(field.mid(2).toInt());
        }
        return at;
    }();

    if (road == Road::AssignedByKeyboard) {
        m_display.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
        // The menu opens with the devices beside it; the adapter's line sorts first. Keys go
        // to the window in order; only the menu's opening and closing change where they go.
        const auto press = [&](std::initializer_list<const char *> steps) {
            for (const char *step : steps) {
                m_display.xdotool({QStringLiteral("key"), QString::fromLatin1(step)});
                ++m_actions;
            }
        };
        press({"Tab", "Menu"});
        QVERIFY2(waitForPopups(window, 2).size() == 2, "the menu did not open with its devices");
        press({"Down", "Return"});
        QVERIFY2(waitForPopups(window, 0).isEmpty(), "the menus did not close");
        press({"shift+Tab", "space"});
    } else if (!firstRun) {
        // The port list's menu, and its one entry, "Assign device".
        m_display.xdotool({QStringLiteral("mousemove"), QString::number(origin.x() + PortListCentre.x()),
                           QString::number(origin.y() + PortListCentre.y()), QStringLiteral("click"),
                           QStringLiteral("3")});
        ++m_actions;
        const QList<QRect> menu = waitForPopups(window, 1);
        QVERIFY2(menu.size() == 1, "the port list's menu did not open");
        clickAt(menu.first().center());
        QList<QRect> menus = waitForPopups(window, 2);
        QVERIFY2(menus.size() == 2, "the submenu did not open");
        menus.removeOne(menu.first());
        // It opens beside the menu, to the left where the screen ends; its entries are as high
        // as the menu's one, frame included.
        const QRect entries = menus.first();
        const int half = menu.first().height() / 2;
        if (road == Road::AssignedByHand) {
            // The adapter, then the board's port, a separator and "Other device…".
            clickAt({entries.center().x(), entries.top() + half});
        } else {
            // The board's port, a separator, "Other device…".
            clickAt({entries.center().x(), entries.bottom() - half});
            const QString prompt = m_display.waitForWindow(QStringLiteral("Other device"));
            QVERIFY2(!prompt.isEmpty(), "the device prompt did not open");
            QVERIFY2(m_display.waitForFocus(prompt), "the device prompt did not take the keyboard");
            m_display.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("10"), line});
            ++m_actions;
            m_display.xdotool({QStringLiteral("key"), QStringLiteral("Return")});
            ++m_actions;
        }
        // While a menu or the prompt is open it has the pointer: a click would go to it.
        QVERIFY2(waitForPopups(window, 0).isEmpty(), "the menus or the prompt did not close");
        // The choice took once the program has written it down. A click that missed its entry
        // would leave COM1 on its own device, the machine's /dev/ttyS0, which Start would open.
        QVERIFY2(
            QTest::qWaitFor([&] { return readFile(iniPath).contains("\nCOM1=" + expected + "\n"); }, ConditionBoundMs),
            qPrintable(QStringLiteral("the menu's choice did not take; the settings file:\n")
                       + QString::fromUtf8(readFile(iniPath))));
    }
    if (road != Road::AssignedByKeyboard)
        clickAt(origin + StartButtonCentre);
    // Start took once the caption names the reception; where it did not, the windows on the
    // screen tell whether a box answered the click.
    const auto windowsShown = [&] {
        QStringList names;
        for (const QString &id : m_display
                                     .xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                               QStringLiteral("--name"), QStringLiteral(".")})
                                     .split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            names << m_display.caption(id);
        return names.join(QStringLiteral(", "));
    };
    QVERIFY2(QTest::qWaitFor([&] { return m_display.caption(window).startsWith(QLatin1String("Lumidex2 -")); },
                             ConditionBoundMs),
             qPrintable(QStringLiteral("Start did not take; the caption: %1; the windows shown: %2")
                            .arg(m_display.caption(window), windowsShown())));

    const QStringList saved = waitForPictures(pictures);
    QVERIFY2(!saved.isEmpty(), "no picture was saved");
    const QString file = QDir(pictures).filePath(saved.first());
    QCOMPARE(QFileInfo(file).size(), qint64(230454));
    QCOMPARE(QImage(file, "BMP").size(), QSize(320, 240));
    QCOMPARE(m_actions, actions);
    std::printf("road \"%s\": %d user actions from the launch to the first picture on disk\n", QTest::currentDataTag(),
                m_actions);

    ::kill(pid_t(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(ConditionBoundMs));
    QCOMPARE(program.exitCode(), 0);
    sim.kill();
    QVERIFY(sim.waitForFinished(ConditionBoundMs));
    // The port stands for the device in the next run too.
    const QByteArray stored = readFile(iniPath);
    QVERIFY2(stored.contains("[Ports]\nCOM1=" + expected + "\n"), stored.constData());
    // Nothing is kept of an adapter that had gone by Start.
    QVERIFY2(!stored.contains(QFile::encodeName(gone.stablePath)) && !stored.contains(QFile::encodeName(gone.path)),
             stored.constData());
    // A file the window made holds the designed sections in their order, then its own.
    if (firstRun) {
        QList<qsizetype> places;
        for (const char *section : {"[File]\n", "[Serial]\n", "[Flags]\n", "[Ports]\n"})
            places << stored.indexOf(section);
        QVERIFY2(places.first() == 0 && std::is_sorted(places.cbegin(), places.cend()), stored.constData());
    }
}

void TestFirstPicture::menuFromKeyboard_data()
{
    QTest::addColumn<QString>("key");
    QTest::newRow("Menu key") << QStringLiteral("Menu");
    QTest::newRow("Shift+F10") << QStringLiteral("shift+F10");
}

void TestFirstPicture::menuFromKeyboard()
{
    QFETCH(QString, key);
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    if (!DevicesMachine::available())
        QSKIP("needs unshare and user namespaces for devices of the test's own");
    QTemporaryDir machineFolder;
    QVERIFY(machineFolder.isValid());
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QVERIFY(m_display.startLumidex(program, QFile::encodeName(temp.filePath(QStringLiteral("config"))),
                                   DevicesMachine::environment(m_display.environment()),
                                   DevicesMachine::wrapper({boardPort()}, machineFolder.path())));
    const QString window = m_display.waitForWindow(QStringLiteral("Lumidex2"));
    QVERIFY2(!window.isEmpty(), "the main window did not appear");
    // Start has the focus; End is disabled, so Tab goes on to the port list.
    m_display.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    m_display.xdotool({QStringLiteral("key"), QStringLiteral("Tab")});
    m_display.xdotool({QStringLiteral("key"), key});
    // One menu, whether the window system sends the key, a menu request or both, with
    // "Assign device" chosen and its entries open beside it for the arrow keys: two windows,
    // the one-entry menu lower than its submenu ("Other device…" at least, and a separator).
    QList<QRect> menus = waitForPopups(window, 2);
    QCOMPARE(menus.size(), 2);
    QTest::qWait(300);
    menus = waitForPopups(window, 2);
    QCOMPARE(menus.size(), 2);
    QVERIFY(menus.first().height() != menus.last().height());
    // The arrow keys go on in the devices: the board's port, past the separator to "Other
    // device…", which asks for a path.
    for (const char *step : {"Down", "Down", "Return"})
        m_display.xdotool({QStringLiteral("key"), QString::fromLatin1(step)});
    QVERIFY2(!m_display.waitForWindow(QStringLiteral("Other device")).isEmpty(), "the device prompt did not open");

    ::kill(pid_t(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(ConditionBoundMs));
}

QTEST_GUILESS_MAIN(TestFirstPicture)
#include "tst_firstpicture.moc"
