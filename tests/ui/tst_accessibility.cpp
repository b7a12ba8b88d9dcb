// SPDX-License-Identifier: MIT
// The real program as a screen reader and a keyboard user meet it: its accessibility tree on
// the AT-SPI bus (names, roles, states), and key presses on a virtual X display for the focus
// after Start and End and for the shortcuts.
#include "accessibilitybus.h"
#include "bounds.h"
#include "cannotrun.h"
#include "pseudoterminal.h"
#include "receptionfixture.h"
#include "virtualdisplay.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

namespace {

// The program on the test's display and accessibility bus, with COM1 standing for a
// pseudo-terminal and the pictures going into a folder of its own.
struct RunningProgram
{
    // Holds the settings file and is also the save folder. It is deleted with this object, so
    // nothing carries over to the next test.
    QTemporaryDir config;
    PseudoTerminal device;
    QProcess process;
    // The window's id as xdotool takes it. Empty until start() has found the window, so the input
    // methods need a successful start() first.
    QString window;

    // A failed check leaves the test function early, without end(). The program is then killed and
    // waited for here, before the members it uses, the pseudo-terminal and the folder, are
    // destroyed. After a successful end() there is nothing left to do.
    ~RunningProgram()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }

    // Writes the settings, launches the program and waits for its window, returning false at the
    // first step that fails. A program already launched by then is left to the destructor.
    [[nodiscard]] bool start(const VirtualDisplay &display, const AccessibilityBus &bus,
                             const QByteArray &extraIni = {})
    {
        if (!config.isValid() || !device.isOpen() || !QDir().mkpath(config.filePath(QStringLiteral("lumidex"))))
            return false;
        QFile ini(config.filePath(QStringLiteral("lumidex/LUMIDEX.INI")));
        if (!ini.open(QIODevice::WriteOnly))
            return false;
        // The extra text goes between the two sections. Lines without a header of their own
        // therefore belong to [File], and the text must end in a newline or it would run into
        // [Ports].
        ini.write("[File]\nSaveDir=" + config.path().toUtf8() + "/\n" + extraIni
                  + "[Ports]\nCOM1=" + device.slavePath().toUtf8() + "\n");
        // Closing writes out the buffered text, so the program finds the complete file when it
        // starts.
        ini.close();
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The bus settings are added on top of the display's environment, so the program gets
        // both.
        if (!display.startLumidex(process, QFile::encodeName(config.path()), bus.environment(display.environment())))
            return false;
        window = display.waitForWindow(QStringLiteral("Lumidex2"));
        return !window.isEmpty();
    }

    // The window takes the keyboard, as when a person brings it to the front: there is no
    // window manager to give it the focus, and a widget has the focus only in an active window.
    void focus(const VirtualDisplay &display) const
    {
        display.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    }

    // Keys as a person types them, into the program's window.
    void type(const VirtualDisplay &display, const QString &keys) const
    {
        focus(display);
        display.xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys});
    }

    // Reads the file anew on every call, so a test can compare it before and after the program
    // ends. A file that cannot be opened gives an empty result.
    [[nodiscard]] QByteArray settings() const
    {
        QFile ini(config.filePath(QStringLiteral("lumidex/LUMIDEX.INI")));
        return ini.open(QIODevice::ReadOnly) ? ini.readAll() : QByteArray();
    }

    // Clicks Start and waits until reception runs; empty then, else what the window showed
    // instead (its caption, its labels, Start's states, the windows on the display), so that a
    // lost click tells from a refused Start.
    [[nodiscard]] QString clickStart(const VirtualDisplay &display, const AccessibilityBus &bus) const
    {
        display.click(window, StartButtonCentre);
        // The suffix in the caption is the sign that reception runs, so a caller may send data
        // from the device once this returns empty.
        if (display.waitForCaption(window, QStringLiteral("Lumidex2 -受信待ち-")))
            return {};
        QStringList seen{QStringLiteral("caption: ") + display.caption(window)};
        // Fetched once, so the labels and the states of Start in the report come from the same
        // moment.
        const QJsonObject tree = bus.tree(process.processId());
        for (const QJsonObject &node : allAccessibles(tree)) {
            if (node.value(QStringLiteral("role")).toString() == QLatin1String("label"))
                seen << QStringLiteral("label: ") + node.value(QStringLiteral("name")).toString();
        }
        seen << QStringLiteral("Start: ") + accessibleStates(findAccessible(tree, u"push button", u"Start")).join(u',');
        // The name is a regular expression, and a single dot matches any title that is not empty.
        // This also lists a message box that may stand in front of the window.
        const QStringList shown = display
                                      .xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                QStringLiteral("--name"), QStringLiteral(".")})
                                      .split(u'\n', Qt::SkipEmptyParts);
        for (const QString &id : shown)
            seen << QStringLiteral("window %1: %2").arg(id, display.caption(id));
        // Shows whether the pointer reached the button at all.
        seen << QStringLiteral("pointer: ") + display.xdotool({QStringLiteral("getmouselocation")});
        return seen.join(u'\n');
    }

    [[nodiscard]] bool end()
    {
        process.terminate();
        return process.waitForFinished(ConditionBoundMs) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
    }
};

} // namespace

class TestAccessibility : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void tree_data();
    void tree();
    void spaceTwiceIsStartThenEnd();
    void statusChangeHeard();
    void pictureDescribed();
    void helpKey();
    void folderDialogTab();
    void endKeys_data();
    void endKeys();

private:
    // Waits until the accessible of `role` named `name` has the focus; false, saying where
    // the focus is instead, if it does not come.
    [[nodiscard]] bool hasFocus(qint64 pid, QStringView role, QStringView name) const
    {
        const auto focused = [&](const QJsonObject &tree) {
            return accessibleStates(findAccessible(tree, role, name)).contains(QStringLiteral("focused"));
        };
        const QJsonObject tree = m_bus.waitForTree(pid, focused);
        if (focused(tree))
            return true;
        QStringList elsewhere;
        for (const QJsonObject &node : allAccessibles(tree)) {
            if (accessibleStates(node).contains(QStringLiteral("focused")))
                elsewhere << node.value(QStringLiteral("role")).toString() + QLatin1Char(' ')
                        + node.value(QStringLiteral("name")).toString();
        }
        qWarning("the focus is not on the %s \"%s\" but on: %s", qPrintable(role.toString()),
                 qPrintable(name.toString()), tree.isEmpty() ? "(no tree read)" : qPrintable(elsewhere.join(u", ")));
        return false;
    }

    VirtualDisplay m_display;
    AccessibilityBus m_bus;
    // The accessibility tree of a program just started, read by the first row of tree().
    QJsonObject m_startTree;
};

void TestAccessibility::initTestCase()
{
    if (!VirtualDisplay::available())
        CANNOT_RUN("needs Xvfb and xdotool (./test.sh installs them)");
    if (!AccessibilityBus::available())
        CANNOT_RUN("needs at-spi2-core, dbus and python3-pyatspi (./test.sh installs them)");
    QVERIFY(m_display.start());
    QVERIFY(m_bus.start(m_display.environment()));
}

void TestAccessibility::tree_data()
{
    // Role and name find the node; the other columns are what is checked on it. An empty list asks
    // for nothing, and an empty description is not compared.
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("states");
    QTest::addColumn<QStringList>("notStates");
    QTest::addColumn<QString>("description");

    // Not a "filler": the window a screen reader names when it comes to the front.
    QTest::newRow("main window") << "frame"
                                 << "Lumidex2" << QStringList{QStringLiteral("showing")} << QStringList() << QString();
    QTest::newRow("picture view") << "image"
                                  << "Received picture" << QStringList{QStringLiteral("showing")} << QStringList()
                                  << "320 x 240 pixels, no picture received yet";
    // Checked from both sides: the field must report that it is read only and must not report that
    // it is editable.
    QTest::newRow("folder field") << "text"
                                  << "Save folder"
                                  << QStringList{QStringLiteral("read only"), QStringLiteral("focusable")}
                                  << QStringList{QStringLiteral("editable")} << QString();
    // Not after its current item, as Qt names a drop-down list here.
    QTest::newRow("bit-rate list") << "combo box"
                                   << "Bit rate"
                                   << QStringList{QStringLiteral("focusable"), QStringLiteral("expandable")}
                                   << QStringList() << QString();
    QTest::newRow("Start") << "push button"
                           << "Start" << QStringList{QStringLiteral("focusable"), QStringLiteral("enabled")}
                           << QStringList() << QString();
    // Expected in the tree but not showing, as no picture has been received at this point.
    QTest::newRow("Save, with its key") << "push button"
                                        << "Save" << QStringList() << QStringList{QStringLiteral("showing")}
                                        << "Saves the last picture under a name you choose (Ctrl+S)";
}

void TestAccessibility::tree()
{
    QFETCH(QString, role);
    QFETCH(QString, name);
    QFETCH(QStringList, states);
    QFETCH(QStringList, notStates);
    QFETCH(QString, description);

    // One program for all the rows: each looks at the tree it shows on starting.
    if (m_startTree.isEmpty()) {
        RunningProgram program;
        QVERIFY(program.start(m_display, m_bus));
        m_startTree = m_bus.tree(program.process.processId());
        QVERIFY2(!m_startTree.isEmpty(), "the program never showed a window on the accessibility bus");
        QVERIFY(program.end());
    }
    const QJsonObject tree = m_startTree;
    // The application's own child is the window.
    const QJsonArray windows = tree.value(QStringLiteral("children")).toArray();
    QVERIFY(!windows.isEmpty());
    QCOMPARE(windows.first().toObject().value(QStringLiteral("role")).toString(), QStringLiteral("frame"));

    const QJsonObject node = findAccessible(tree, role, name);
    QVERIFY2(!node.isEmpty(), qPrintable(QJsonDocument(tree).toJson()));
    const QStringList has = accessibleStates(node);
    for (const QString &state : std::as_const(states))
        QVERIFY2(has.contains(state), qPrintable(state + QStringLiteral(" missing: ") + has.join(u',')));
    for (const QString &state : std::as_const(notStates))
        QVERIFY2(!has.contains(state), qPrintable(state + QStringLiteral(" reported")));
    if (!description.isEmpty())
        QCOMPARE(node.value(QStringLiteral("description")).toString(), description);
}

// Space presses the focused button: Start, then End, and the automatic-save box keeps its tick.
void TestAccessibility::spaceTwiceIsStartThenEnd()
{
    RunningProgram program;
    QVERIFY(program.start(m_display, m_bus));
    const qint64 pid = program.process.processId();
    program.focus(m_display);
    QVERIFY(hasFocus(pid, u"push button", u"Start"));

    program.type(m_display, QStringLiteral("space"));
    QVERIFY(m_display.waitForCaption(program.window, QStringLiteral("Lumidex2 -受信待ち-")));
    QVERIFY(hasFocus(pid, u"push button", u"End"));

    program.type(m_display, QStringLiteral("space"));
    QVERIFY(m_display.waitForCaption(program.window, QStringLiteral("Lumidex2")));
    QVERIFY(hasFocus(pid, u"push button", u"Start"));
    const QJsonObject autoSave = findAccessible(m_bus.tree(pid), u"check box");
    QVERIFY(accessibleStates(autoSave).contains(QStringLiteral("checked")));
    QVERIFY(program.end());
}

// The listener hears what a screen reader hears: Start's status text, as a name change.
void TestAccessibility::statusChangeHeard()
{
    RunningProgram program;
    QVERIFY(program.start(m_display, m_bus));
    const qint64 pid = program.process.processId();
    QVERIFY(!m_bus.tree(pid).isEmpty());
    QProcess listener;
    // Ended however the test ends, so that a failure leaves no listener on the bus.
    const auto endListener = qScopeGuard([&listener] {
        listener.terminate();
        listener.waitForFinished();
    });
    QVERIFY(m_bus.listen(listener, pid, {QStringLiteral("object:property-change:accessible-name")}));
    const QString notStarted = program.clickStart(m_display, m_bus);
    QVERIFY2(notStarted.isEmpty(), qPrintable(notStarted));
    QJsonObject heard;
    QStringList events;
    (void)QTest::qWaitFor(
        [&] {
            if (!listener.canReadLine())
                listener.waitForReadyRead(100);
            while (listener.canReadLine()) {
                const QByteArray line = listener.readLine();
                events << QString::fromUtf8(line.trimmed());
                const QJsonObject event = QJsonDocument::fromJson(line).object();
                if (event.value(QStringLiteral("name")).toString() == QStringLiteral("受信待ち"))
                    heard = event;
            }
            return !heard.isEmpty();
        },
        ConditionBoundMs);
    QVERIFY2(!heard.isEmpty(), qPrintable(events.join(u'\n')));
    QCOMPARE(heard.value(QStringLiteral("type")).toString(), QStringLiteral("object:property-change:accessible-name"));
    QVERIFY(program.end());
}

// The view says what it holds once a picture is in.
void TestAccessibility::pictureDescribed()
{
    RunningProgram program;
    QVERIFY(program.start(m_display, m_bus));
    const qint64 pid = program.process.processId();
    const QString notStarted = program.clickStart(m_display, m_bus);
    QVERIFY2(notStarted.isEmpty(), qPrintable(notStarted));
    QVERIFY(program.device.send(Stream::greeting()));
    // The picture is sent after the program has answered the greeting, in the order a device
    // follows.
    QVERIFY(program.device.receive("OK\r"));
    QVERIFY(program.device.send(Stream::header(Stream::totalFor(240)) + Stream::lines(1, 240)));
    // Receiving takes time, so the tree is read until the description counts all 240 lines. The
    // comparison below fails if that did not happen.
    const QJsonObject tree = m_bus.waitForTree(pid, [](const QJsonObject &tree) {
        return findAccessible(tree, u"image", u"Received picture").value(QStringLiteral("description")).toString()
            == QLatin1String("320 x 240 pixels, 240 of 240 lines received");
    });
    QCOMPARE(findAccessible(tree, u"image", u"Received picture").value(QStringLiteral("description")).toString(),
             QStringLiteral("320 x 240 pixels, 240 of 240 lines received"));
    QVERIFY(program.end());
}

// F1 shows the help box, which a screen reader reads too.
void TestAccessibility::helpKey()
{
    RunningProgram program;
    QVERIFY(program.start(m_display, m_bus));
    program.type(m_display, QStringLiteral("F1"));
    const QString help = m_display.waitForWindow(QStringLiteral("Lumidex help"));
    QVERIFY(!help.isEmpty());
    const QJsonObject tree = m_bus.waitForTree(program.process.processId(), [](const QJsonObject &tree) {
        const QList<QJsonObject> nodes = allAccessibles(tree);
        return std::any_of(nodes.begin(), nodes.end(), [](const QJsonObject &node) {
            return node.value(QStringLiteral("name")).toString().contains(QLatin1String("man lumidex"));
        });
    });
    QString text;
    for (const QJsonObject &node : allAccessibles(tree)) {
        if (node.value(QStringLiteral("name")).toString().contains(QLatin1String("man lumidex")))
            text = node.value(QStringLiteral("name")).toString();
    }
    for (const char *part : {"Lumidex 2.", "Ctrl+S", "Ctrl+C", "Ctrl+Q", "Ctrl+W", "F1", "man lumidex",
                             "share/doc/lumidex/README.md", "MIT"})
        QVERIFY2(text.contains(QLatin1String(part)), qPrintable(part + QStringLiteral(" not in: ") + text));
    // The README it names is there, also for the program run from the build folder.
    const QString readme = text.section(QStringLiteral("The README: "), 1).section(QLatin1Char('\n'), 0, 0);
    QVERIFY2(QFileInfo(readme).isFile(), qPrintable(readme));
    m_display.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), help});
    m_display.xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    QVERIFY(QTest::qWaitFor(
        [&] {
            return m_display
                .xdotool({QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("Lumidex help")})
                .isEmpty();
        },
        ConditionBoundMs));
    QVERIFY(program.end());
}

// The folder dialog's tab keeps its designed label and says what the page is for.
void TestAccessibility::folderDialogTab()
{
    RunningProgram program;
    QVERIFY(program.start(m_display, m_bus));
    m_display.click(program.window, FolderButtonCentre);
    QVERIFY(!m_display.waitForWindow(QStringLiteral("環境設定")).isEmpty());
    // The dialog can be on the display before its tab is in the accessibility tree, so the tab is
    // waited for separately.
    const QJsonObject tree = m_bus.waitForTree(program.process.processId(), [](const QJsonObject &tree) {
        return !findAccessible(tree, u"page tab", u"SaveDir").isEmpty();
    });
    QVERIFY(!findAccessible(tree, u"dialog", u"環境設定").isEmpty());
    const QJsonObject tab = findAccessible(tree, u"page tab", u"SaveDir");
    QCOMPARE(tab.value(QStringLiteral("description")).toString(),
             QStringLiteral("Where pictures are saved: choose the folder"));
    // The dialog is still open here, so the program has to end properly with it on the screen.
    QVERIFY(program.end());
}

void TestAccessibility::endKeys_data()
{
    QTest::addColumn<QString>("keys");
    // The values are in xdotool's notation and go to type() unchanged.
    QTest::newRow("Ctrl+Q") << "ctrl+q";
    QTest::newRow("Ctrl+W") << "ctrl+w";
}

// The keys end the program in order: the settings are written as at any orderly end.
void TestAccessibility::endKeys()
{
    QFETCH(QString, keys);
    RunningProgram program;
    QVERIFY(program.start(m_display, m_bus));
    QVERIFY(!program.settings().contains("[Serial]"));
    program.type(m_display, keys);
    QVERIFY(program.process.waitForFinished(ConditionBoundMs));
    QCOMPARE(program.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.process.exitCode(), 0);
    QVERIFY2(program.settings().contains("[Serial]"), program.settings().constData());
}

// The windows belong to the launched program, so this process needs no GUI application and can
// start before there is a display.
QTEST_GUILESS_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
