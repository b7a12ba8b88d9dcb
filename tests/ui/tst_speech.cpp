// SPDX-License-Identifier: MIT
// What a person using the real Orca screen reader hears from the program: the messages of a
// reception while the focus stays on End, and the port and bit-rate lists' items. Orca runs
// on the test's own display and accessibility bus, one Orca for all the programs the test
// starts, as on a person's desktop; its debug log says what it spoke.
#include "accessibilitybus.h"
#include "cannotrun.h"
#include "pseudoterminal.h"
#include "receptionfixture.h"
#include "screenreader.h"
#include "virtualdisplay.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

class TestSpeech : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void receptionHeard();
    void listItemsHeard_data();
    void listItemsHeard();
    void folderDialogHeard();
    void pictureMenuHeard();
    void oneEventPerChange();
    void otherWindowsKeepTheirTitles();
    void newFolderByKeyboard();

private:
    // Starts the program (COM1 is the test's pseudo-terminal) and waits until Orca has spoken
    // the window's focus.
    [[nodiscard]] bool startProgram();
    // Starts the program, presses Start and sends one picture; once Orca has said it saved.
    [[nodiscard]] bool startAndReceivePicture();
    void type(const QString &keys) const
    {
        m_display.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), m_window});
        m_display.xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys});
    }
    [[nodiscard]] QString heard() const { return m_reader.spoken().join(u'\n'); }

    VirtualDisplay m_display;
    AccessibilityBus m_bus;
    std::unique_ptr<QTemporaryDir> m_config;
    std::unique_ptr<PseudoTerminal> m_device;
    std::unique_ptr<QProcess> m_program;
    ScreenReader m_reader;
    QString m_window;
};

void TestSpeech::initTestCase()
{
    // Under CI a missing screen reader is a failure: what it must say would go unchecked.
    if (!VirtualDisplay::available() || !AccessibilityBus::available() || !ScreenReader::available())
        CANNOT_RUN("needs Xvfb, xdotool, at-spi2-core, python3-pyatspi, orca and speech-dispatcher (./test.sh installs "
                   "them)");
    QVERIFY(m_display.start());
    QVERIFY(m_bus.start(m_display.environment()));
    // Orca first, as on a person's desktop: it hears each window come and take the focus.
    QVERIFY2(m_reader.start(m_bus.environment(m_display.environment())), qPrintable(m_reader.log()));
}

void TestSpeech::init()
{
    m_config = std::make_unique<QTemporaryDir>();
    m_device = std::make_unique<PseudoTerminal>();
    m_program = std::make_unique<QProcess>();
}

void TestSpeech::cleanup()
{
    if (m_program->state() != QProcess::NotRunning) {
        m_program->kill();
        m_program->waitForFinished();
    }
}

bool TestSpeech::startProgram()
{
    if (!m_config->isValid() || !m_device->isOpen()
        || !QDir().mkpath(m_config->filePath(QStringLiteral("lumidex/pictures"))))
        return false;
    QFile ini(m_config->filePath(QStringLiteral("lumidex/LUMIDEX.INI")));
    if (!ini.open(QIODevice::WriteOnly))
        return false;
    ini.write("[File]\nSaveDir=" + m_config->filePath(QStringLiteral("lumidex/pictures")).toUtf8() + "/\n"
              + "[Ports]\nCOM1=" + m_device->slavePath().toUtf8() + "\n");
    ini.close();
    // What Orca says from here on is of this program.
    m_reader.startOver();
    m_program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (!m_display.startLumidex(*m_program, QFile::encodeName(m_config->path()),
                                m_bus.environment(m_display.environment())))
        return false;
    m_window = m_display.waitForWindow(QStringLiteral("Lumidex2"));
    if (m_window.isEmpty()) {
        qWarning("the window never showed");
        return false;
    }
    // Without a window manager nobody gives the window the keyboard: the test does, as a
    // person's click would.
    m_display.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), m_window});
    return m_reader.waitFor(QStringLiteral("Start push button"));
}

bool TestSpeech::startAndReceivePicture()
{
    if (!startProgram())
        return false;
    type(QStringLiteral("space"));
    return m_reader.waitFor(QStringLiteral("End push button")) && m_device->send(Stream::picture(1))
        && m_device->receive("OK\r") && m_reader.waitFor(QStringLiteral("saved "));
}

// Two pictures, the second one's save failing, then the device unplugged: each message is
// said once, while the focus stays on End.
void TestSpeech::receptionHeard()
{
    QVERIFY2(startProgram(), qPrintable(heard()));
    type(QStringLiteral("space"));
    QVERIFY2(m_reader.waitFor(QStringLiteral("End push button")), qPrintable(heard()));

    const QString total = QString::number(Stream::totalFor(240));
    QVERIFY(m_device->send(Stream::greeting()));
    QVERIFY(m_device->receive("OK\r"));
    QVERIFY(m_device->send(Stream::header(Stream::totalFor(240))));
    QVERIFY2(m_reader.waitFor(total), qPrintable(heard()));
    QVERIFY(m_device->send(Stream::lines(1, 240)));
    QVERIFY2(m_reader.waitFor(QStringLiteral("受信完了 — saved ")), qPrintable(heard()));

    // The folder goes away under the program, as when a person deletes it meanwhile.
    QVERIFY(QDir(m_config->filePath(QStringLiteral("lumidex/pictures"))).removeRecursively());
    QVERIFY(m_device->send(Stream::greeting()));
    QVERIFY(m_device->receive("OK\r"));
    QVERIFY(m_device->send(Stream::header(Stream::totalFor(240)) + Stream::lines(2, 240)));
    QVERIFY2(m_reader.waitFor(QStringLiteral("No such file or directory")), qPrintable(heard()));

    m_device->closeMaster();
    QVERIFY2(m_reader.waitFor(QStringLiteral("ポート切断: ") + m_device->slavePath()), qPrintable(heard()));

    // Once each; and the focus never moved: End was not said again, nor the line progress.
    QCOMPARE(m_reader.count(total), 2);
    QCOMPARE(m_reader.count(QStringLiteral("saved ")), 1);
    QCOMPARE(m_reader.count(QStringLiteral("No such file or directory")), 1);
    QCOMPARE(m_reader.count(QStringLiteral("ポート切断")), 1);
    QCOMPARE(m_reader.count(QStringLiteral("End push button")), 1);
    QCOMPARE(m_reader.count(QStringLiteral("/240")), 0);
    qInfo().noquote() << "Orca said:\n" + heard();
}

void TestSpeech::listItemsHeard_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("next");
    QTest::newRow("Port") << "Port"
                          << "COM1"
                          << "COM2";
    QTest::newRow("Bit rate") << "Bit rate"
                              << "57600"
                              << "38400";
}

// On focus the list's name and its current item; Down then says the new item.
void TestSpeech::listItemsHeard()
{
    QFETCH(QString, name);
    QFETCH(QString, current);
    QFETCH(QString, next);
    QVERIFY2(startProgram(), qPrintable(heard()));
    // Tab goes round the controls until the list has the focus.
    const QString focused = name + QStringLiteral(" combo box");
    for (int i = 0; i < 12 && m_reader.count(focused) == 0; ++i) {
        const qsizetype before = m_reader.spoken().size();
        type(QStringLiteral("Tab"));
        // The key's echo, then what got the focus.
        (void)QTest::qWaitFor([&] { return m_reader.spoken().size() > before + 1; }, 10000);
    }
    QVERIFY2(m_reader.count(focused) == 1, qPrintable(heard()));
    const QStringList phrases = m_reader.spoken();
    // The name, then the current item.
    const qsizetype at = phrases.indexOf(focused + QLatin1Char('.'));
    QVERIFY2(at >= 0 && phrases.value(at + 1).contains(current), qPrintable(heard()));
    const qsizetype from = phrases.size();
    type(QStringLiteral("Down"));
    QVERIFY2(m_reader.waitFor(next, 20000, from), qPrintable(heard()));
}

// The folder dialog's list is named; the open folder is said when the dialog opens and when
// it changes; OK says which folder it takes.
void TestSpeech::folderDialogHeard()
{
    QVERIFY2(startProgram(), qPrintable(heard()));
    const QString pictures = QDir(m_config->filePath(QStringLiteral("lumidex/pictures"))).canonicalPath();
    QVERIFY(QDir(pictures).mkdir(QStringLiteral("sub")));
    m_display.click(m_window, FolderButtonCentre);
    QVERIFY2(m_reader.waitFor(QStringLiteral("open folder ") + pictures), qPrintable(heard()));
    QVERIFY2(m_reader.waitFor(QStringLiteral("Folders.")), qPrintable(heard()));
    QJsonObject ok = findAccessible(m_bus.tree(m_program->processId()), u"push button", u"OK");
    QCOMPARE(ok.value(QStringLiteral("description")).toString(), QStringLiteral("Takes the open folder, ") + pictures);

    // Into the sub-folder: the list's first entry below the folder itself.
    const qsizetype from = m_reader.spoken().size();
    const QString dialog = m_display.waitForWindow(QStringLiteral("環境設定"));
    QVERIFY(!dialog.isEmpty());
    m_display.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), dialog});
    m_display.xdotool({QStringLiteral("key"), QStringLiteral("End"), QStringLiteral("Return")});
    const QString sub = pictures + QStringLiteral("/sub");
    QVERIFY2(m_reader.waitFor(QStringLiteral("open folder ") + sub, 30000, from), qPrintable(heard()));
    const QJsonObject tree = m_bus.waitForTree(m_program->processId(), [&](const QJsonObject &tree) {
        return findAccessible(tree, u"push button", u"OK")
            .value(QStringLiteral("description"))
            .toString()
            .endsWith(sub);
    });
    ok = findAccessible(tree, u"push button", u"OK");
    QCOMPARE(ok.value(QStringLiteral("description")).toString(), QStringLiteral("Takes the open folder, ") + sub);
    // The dialog keeps its own caption: nothing is appended to it.
    QCOMPARE(m_display.caption(dialog), QStringLiteral("環境設定"));
}

// The picture's menu opened from the keyboard: its first entry is highlighted and said.
void TestSpeech::pictureMenuHeard()
{
    QVERIFY2(startAndReceivePicture(), qPrintable(heard()));
    // Tab goes round the controls until the picture has the focus.
    for (int i = 0; i < 12 && m_reader.count(QStringLiteral("Received picture")) == 0; ++i) {
        const qsizetype before = m_reader.spoken().size();
        type(QStringLiteral("Tab"));
        (void)QTest::qWaitFor([&] { return m_reader.spoken().size() > before + 1; }, 10000);
    }
    QVERIFY2(m_reader.count(QStringLiteral("Received picture")) > 0, qPrintable(heard()));
    const qsizetype from = m_reader.spoken().size();
    type(QStringLiteral("shift+F10"));
    QVERIFY2(m_reader.waitFor(QStringLiteral("Open containing folder"), 20000, from), qPrintable(heard()));
}

// A picture whose lines come in parts, as at a real line's rate: on the accessibility bus each
// change of the status bar is one name change, and the line progress changes its name at most
// once every 10 s (here, once).
void TestSpeech::oneEventPerChange()
{
    QVERIFY2(startProgram(), qPrintable(heard()));
    QProcess listener;
    const auto endListener = qScopeGuard([&listener] {
        listener.terminate();
        listener.waitForFinished();
    });
    QVERIFY(m_bus.listen(listener, m_program->processId(), {QStringLiteral("object:property-change:accessible-name")}));
    type(QStringLiteral("space"));
    QVERIFY2(m_reader.waitFor(QStringLiteral("End push button")), qPrintable(heard()));
    QVERIFY(m_device->send(Stream::greeting()));
    QVERIFY(m_device->receive("OK\r"));
    QVERIFY(m_device->send(Stream::header(Stream::totalFor(240))));
    // The lines in five parts a quarter of a second apart: the window shows a change of the
    // progress at most every 250 ms, so it shows about five, and a progress spoken at each
    // change would show here.
    const QByteArray lines = Stream::lines(1, 240);
    const qsizetype part = lines.size() / 5;
    for (qsizetype at = 0; at < lines.size(); at += part) {
        if (at > 0)
            QTest::qWait(250);
        QVERIFY(m_device->send(lines.mid(at, part)));
    }
    QVERIFY2(m_reader.waitFor(QStringLiteral("saved ")), qPrintable(heard()));
    QStringList bar;
    QStringList progress;
    QStringList all;
    (void)QTest::qWaitFor(
        [&] {
            while (listener.canReadLine() || listener.waitForReadyRead(100)) {
                const QJsonObject event = QJsonDocument::fromJson(listener.readLine()).object();
                const QString name = event.value(QStringLiteral("any_data")).toString();
                all << event.value(QStringLiteral("role")).toString() + QStringLiteral(": ") + name;
                if (event.value(QStringLiteral("role")).toString() == QLatin1String("status bar"))
                    bar << name;
                else if (name.endsWith(QLatin1String("/240")))
                    progress << name;
            }
            return bar.contains(QStringLiteral("受信待ち — saved ")
                                + m_reader.spoken().last().section(u' ', -1).chopped(1));
        },
        20000);
    const QString events = all.join(u'\n');
    // Waiting, the header with the first progress, the end with the saved name (the bus may
    // repeat the last one), and never the progress of each line.
    QVERIFY2(bar.size() <= 4, qPrintable(events));
    QVERIFY2(progress.size() <= 1, qPrintable(events));
}

// After status changes only the main window's caption shows them: the save dialog and the
// folder dialog keep their own titles, with nothing appended.
void TestSpeech::otherWindowsKeepTheirTitles()
{
    QVERIFY2(startAndReceivePicture(), qPrintable(heard()));
    QVERIFY(m_display.waitForCaption(m_window, QStringLiteral("Lumidex2 -受信待ち-")));

    type(QStringLiteral("ctrl+s"));
    const QString save = m_display.waitForWindow(QStringLiteral("Save"));
    QVERIFY(!save.isEmpty());
    QCOMPARE(m_display.caption(save), QStringLiteral("Save As"));
    m_display.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), save});
    m_display.xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    QVERIFY(QTest::qWaitFor(
        [&] {
            return m_display
                .xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                          QStringLiteral("^Save As")})
                .isEmpty();
        },
        20000));

    m_display.click(m_window, FolderButtonCentre);
    const QString dialog = m_display.waitForWindow(QStringLiteral("環境設定"));
    QVERIFY(!dialog.isEmpty());
    QCOMPARE(m_display.caption(dialog), QStringLiteral("環境設定"));
}

// The save dialog's new-folder button, reached by Tab and pressed by Space: its box is heard,
// the name typed there is a folder on the disk, and the file's name is asked for next.
void TestSpeech::newFolderByKeyboard()
{
    // The save dialog opens where the program was started.
    m_program->setWorkingDirectory(m_config->path());
    QVERIFY2(startAndReceivePicture(), qPrintable(heard()));
    type(QStringLiteral("ctrl+s"));
    const QString save = m_display.waitForWindow(QStringLiteral("Save"));
    QVERIFY(!save.isEmpty());
    m_display.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), save});
    QVERIFY2(m_reader.waitFor(QStringLiteral("File name: text")), qPrintable(heard()));
    // Each Tab once Orca has said where the last one went.
    for (int i = 0; i < 8 && m_reader.count(QStringLiteral("New folder push button")) == 0; ++i) {
        const qsizetype before = m_reader.spoken().size();
        m_display.xdotool({QStringLiteral("key"), QStringLiteral("Tab")});
        // A control's phrase ends with a full stop; the key's echo has none.
        QVERIFY2(m_reader.waitFor(QStringLiteral("."), ConditionBoundMs, before), qPrintable(heard()));
    }
    QVERIFY2(m_reader.count(QStringLiteral("New folder push button")) == 1, qPrintable(heard()));
    m_display.xdotool({QStringLiteral("key"), QStringLiteral("space")});
    QVERIFY2(m_reader.waitFor(QStringLiteral("New folder dialog")), qPrintable(heard()));
    QVERIFY2(m_reader.waitFor(QStringLiteral("Folder name: text")), qPrintable(heard()));
    m_display.xdotool({QStringLiteral("type"), QStringLiteral("shots")});
    const qsizetype typed = m_reader.spoken().size();
    m_display.xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    const QString made = QDir(m_config->path()).filePath(QStringLiteral("shots"));
    QVERIFY(QTest::qWaitFor([&] { return QFileInfo(made).isDir(); }, ConditionBoundMs));
    // The box gone, the save dialog has the keyboard again, as a window manager gives it; in
    // the new folder, the name is what is asked for next.
    m_display.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), save});
    QVERIFY2(m_reader.waitFor(QStringLiteral("File name: text"), ConditionBoundMs, typed), qPrintable(heard()));
    m_display.xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
}

QTEST_GUILESS_MAIN(TestSpeech)
#include "tst_speech.moc"
