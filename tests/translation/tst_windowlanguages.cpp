// SPDX-License-Identifier: MIT
// The window and the save-folder dialog under English, Japanese and the C locale: the
// translated texts are what the controls show, and each fits its control of the fixed layout,
// the reception's notes beside the status panel's text too. Then the real program on a
// virtual X display, its language chosen by the environment.
#include "bounds.h"
#include "cannotrun.h"
#include "controls.h"
#include "pseudoterminal.h"
#include "receptionfixture.h"
#include "virtualdisplay.h"
#include "windowrig.h"
#include "windowstate.h"

#include "reception/statustexts.h"
#include "translation/translations.h"
#include "ui/mainunit.h"
#include "ui/setting.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

// Checks the interface's texts in three ways. Two tests build the window inside the test process
// after installing translators for the row's languages, then compare what the controls show and
// measure whether it fits; one looks at the resting controls and the folder dialog, the other
// plays a stalled and then a broken reception through a pseudo-terminal. The third starts the real
// program with a settings file and language variables of its own and reads its window caption.
// Translators live on the application object, so they are removed after each row; the virtual
// display is kept for all the rows that use it.
Q_DECLARE_METATYPE(QStringList)

namespace {

// The room a text needs in a push button or a check box of the fixed layout.
[[nodiscard]] int neededWidth(const QAbstractButton *button)
{
    const int text = button->fontMetrics().horizontalAdvance(button->text());
    if (qobject_cast<const QCheckBox *>(button)) {
        const QStyle *style = button->style();
        return style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, button)
            + style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, button) + text;
    }
    // The frame and a little air on either side.
    return text + 8;
}

} // namespace

class TestWindowLanguages : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void cleanupTestCase();
    void controls_data();
    void controls();
    void receptionNotes_data();
    void receptionNotes();
    void program_data();
    void program();

private:
    // Started by the first row of program() that finds it without a name, then shared by the later
    // rows.
    VirtualDisplay m_display;
};

void TestWindowLanguages::cleanupTestCase()
{
    m_display.stop();
}

// Qt Test runs this after every data row, also a failed one. Without it the Japanese translators
// would still be installed when the C row expects the untranslated texts.
void TestWindowLanguages::cleanup()
{
    // A translator deleted is a translator removed.
    qDeleteAll(qApp->findChildren<QTranslator *>());
}

void TestWindowLanguages::controls_data()
{
    QTest::addColumn<QStringList>("uiLanguages");
    // The order must match names[] in controls(), which pairs the two by index.
    QTest::addColumn<QStringList>("buttons"); // Start, End, Save, the folder button, the check box
    QTest::addColumn<QString>("waiting");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("portFailure");
    QTest::addColumn<QStringList>("dialog"); // title, OK, Cancel

    // The plain literals streamed here become QStrings read as UTF-8, so they suit the QString
    // columns; the list columns need real QStringLists.
    QTest::newRow("English") << QStringList{QStringLiteral("en-US"), QStringLiteral("en")}
                             << QStringList{QStringLiteral("Start"), QStringLiteral("End"), QStringLiteral("Save"),
                                            QStringLiteral("Save to"), QStringLiteral("Autosave")}
                             << "waiting for reception"
                             << "-waiting-"
                             << "port open failed"
                             << QStringList{QStringLiteral("Settings"), QStringLiteral("OK"), QStringLiteral("Cancel")};
    QTest::newRow("Japanese") << QStringList{QStringLiteral("ja-JP"), QStringLiteral("ja")}
                              << QStringList{QStringLiteral("Start"), QStringLiteral("End"), QStringLiteral("Save"),
                                             QStringLiteral("保存先"), QStringLiteral("自動保存")}
                              << "受信待ち"
                              << "-受信待ち-"
                              << "port open failed"
                              << QStringList{QStringLiteral("環境設定"), QStringLiteral("OK"), QStringLiteral("ｷｬﾝｾﾙ")};
    // The designed texts, as they were drawn.
    QTest::newRow("C") << QStringList{QStringLiteral("C")}
                       << QStringList{QStringLiteral("Start"), QStringLiteral("End"), QStringLiteral("Save"),
                                      QStringLiteral("保存先"), QStringLiteral("自動保存")}
                       << "受信待ち"
                       << "-受信待ち-"
                       << "port open failed"
                       << QStringList{QStringLiteral("環境設定"), QStringLiteral("OK"), QStringLiteral("ｷｬﾝｾﾙ")};
}

void TestWindowLanguages::controls()
{
    QFETCH(QStringList, uiLanguages);
    QFETCH(QStringList, buttons);
    QFETCH(QString, waiting);
    QFETCH(QString, suffix);
    QFETCH(QString, portFailure);
    QFETCH(QStringList, dialog);

    // Comes before the window is built, so that texts looked up during construction already find
    // the translators.
    installTranslations(*qApp, uiLanguages, QStringLiteral(LUMIDEX_BIN_DIR "/share/lumidex/translations"));

    QStringList messages;
    WindowSeams options;
    // The lambda keeps a reference to the list, which is declared before the window and so
    // outlives it.
    answerMessages(options.dialogs, [&messages](const QString &text, const QString &) { messages << text; });
    SettingsValues settings;
    settings.SaveDir = QStringLiteral("/tmp/");
    options.settings = settings;
    TestWindow window(options);
    // A port name that maps to no device: Start must report it.
    assignPort(window, QStringLiteral("COM1"), QStringLiteral("/nonexistent/lumidex"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, ConditionBoundMs));

    // One entry for each text of the "buttons" column. The loop below is bounded by that column,
    // so a sixth text there needs a sixth name here.
    const char *const names[] = {"StartBtn", "endBtn", "GSaveBtn", "SetDlgBtn", "AutoSaveChk"};
    for (int i = 0; i < buttons.size(); ++i) {
        const auto *button = window.findChild<QAbstractButton *>(QLatin1String(names[i]));
        QVERIFY(button);
        QCOMPARE(button->text(), buttons.at(i));
        QVERIFY2(neededWidth(button) <= button->width(),
                 qPrintable(QStringLiteral("%1 needs %2 pixels, has %3")
                                .arg(button->text())
                                .arg(neededWidth(button))
                                .arg(button->width())));
    }

    // click() returns after the directly connected handlers have run, so the message is expected
    // at once, without waiting.
    window.findChild<QPushButton *>(QStringLiteral("StartBtn"))->click();
    // The designed text first; the reason and what to do follow it.
    QCOMPARE(messages.size(), 1);
    // Takes what stands before the first blank line: "port open failed", a blank line and a reason
    // give "port open failed".
    QCOMPARE(messages.first().section(QStringLiteral("\n\n"), 0, 0), portFailure);

    // The untranslated constants go in and the row's translation is expected out, so this also
    // tests that the translation happens on the way to the panel and the title.
    window.SetStatus(StatusTexts::WaitingSuffix, StatusTexts::WaitingText);
    const auto *panel = window.findChild<QLabel *>(QStringLiteral("statusPanel"));
    QCOMPARE(panel->text(), waiting);
    QCOMPARE(window.windowTitle(), QStringLiteral("Lumidex2 ") + suffix);
    // The header summary is read by scripts: the same in every language.
    window.SetStatus(StatusTexts::ReceivingSuffix, QStringLiteral("153612 = 1:2:3:4:5:6:7:8"));
    QCOMPARE(panel->text(), QStringLiteral("153612 = 1:2:3:4:5:6:7:8"));
    // Back to the waiting text, so that the saved picture shows a translated status.
    window.SetStatus(StatusTexts::WaitingSuffix, StatusTexts::WaitingText);
    window.grab().save(QStringLiteral("window-%1.png").arg(QLatin1String(QTest::currentDataTag())));

    // Declared after its parent window, so it is destroyed first. The other way round, the window
    // would delete an object that lives on the stack.
    TSettingDlg folderDialog(&window);
    QCOMPARE(folderDialog.windowTitle(), dialog.at(0));
    for (const auto &[name, text] : {std::pair{"OKBtn", dialog.at(1)}, std::pair{"CancelBtn", dialog.at(2)}}) {
        const auto *button = folderDialog.findChild<QPushButton *>(QLatin1String(name));
        QVERIFY(button);
        QCOMPARE(button->text(), text);
        QVERIFY(neededWidth(button) <= button->width());
    }
    folderDialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&folderDialog, ConditionBoundMs));
    folderDialog.grab().save(QStringLiteral("folder-dialog-%1.png").arg(QLatin1String(QTest::currentDataTag())));
}

void TestWindowLanguages::receptionNotes_data()
{
    QTest::addColumn<QStringList>("uiLanguages");
    QTest::addColumn<QString>("stalled");
    // Ends in a blank because the device path is appended to it.
    QTest::addColumn<QString>("lost");
    QTest::addColumn<QString>("waiting");

    QTest::newRow("English") << QStringList{QStringLiteral("en")} << "stalled at line 10 of 240"
                             << "Port lost: "
                             << "unfinished picture not saved; waiting for the port";
    QTest::newRow("Japanese") << QStringList{QStringLiteral("ja")} << "240 行中 10 行目で停止"
                              << "ポート切断: "
                              << "途中の画像は未保存、再接続待ち";
    // Expects the source texts themselves, which are partly English and partly Japanese.
    QTest::newRow("C") << QStringList{QStringLiteral("C")} << "stalled at line 10 of 240"
                       << "ポート切断: "
                       << "unfinished picture not saved; waiting for the port";
}

void TestWindowLanguages::receptionNotes()
{
    QFETCH(QStringList, uiLanguages);
    QFETCH(QString, stalled);
    QFETCH(QString, lost);
    QFETCH(QString, waiting);
    installTranslations(*qApp, uiLanguages, QStringLiteral(LUMIDEX_BIN_DIR "/share/lumidex/translations"));

    WindowRig rig;
    // From here the window's time moves only by what the test adds to handClockMs, so the stall
    // needs no real waiting.
    rig.useHandClock();
    openWindow(rig, rig.folder.path());
    TestWindow &window = *rig.window;
    const auto *panel = control<QLabel>(window, "statusPanel");
    const auto *progress = control<QLabel>(window, "progressLabel");
    const auto *note = control<QLabel>(window, "noteLabel");
    // What a part shows fits it, right of the panel's text, inside the panel.
    const auto fits = [&](const QLabel *part) {
        const int panelTextEnd = panel->contentsRect().left() + panel->fontMetrics().horizontalAdvance(panel->text());
        return part->isVisible() && part->fontMetrics().horizontalAdvance(part->text()) <= part->width()
            && panel->contentsRect().contains(part->geometry()) && part->x() > panelTextEnd;
    };

    QTest::mouseClick(control<QPushButton>(window, "StartBtn"), Qt::LeftButton);
    // The order is that of the link: greeting, the program's OK, then the header. Only 10 of the
    // 240 lines follow, which leaves the picture unfinished for the stall and the lost port.
    QVERIFY(rig.device.send(Stream::greeting()));
    QVERIFY(rig.device.receive("OK\r"));
    QVERIFY(rig.device.send(Stream::header(153612) + Stream::lines(1, 10)));
    QTRY_COMPARE_WITH_TIMEOUT(linesReceived(window), 10, ConditionBoundMs);
    // The label is awaited as well as the count, so that the ticks below start from a progress
    // display that is up to date.
    QTRY_COMPARE_WITH_TIMEOUT(progress->text(), QStringLiteral("10/240"), ConditionBoundMs);
    // The bound is inclusive: a limit of 5 would give six ticks and 6000 ms of silence, one second
    // past it.
    for (int tick = 0; tick <= TMainForm::StallSeconds; ++tick) {
        rig.handClockMs += 1000;
        window.progressTick();
    }
    QCOMPARE(progress->text(), stalled);
    QVERIFY(fits(progress));
    window.grab().save(QStringLiteral("stalled-%1.png").arg(QLatin1String(QTest::currentDataTag())));

    // Closing the master hangs up the slave. The window learns of it through the event loop, hence
    // the wait.
    rig.device.closeMaster();
    QTRY_VERIFY_WITH_TIMEOUT(!portOpen(window), ConditionBoundMs);
    QCOMPARE(panel->text(), lost + rig.device.slavePath());
    // The waiting is the panel's note, whole in its tooltip where it is shortened.
    QCOMPARE(note->toolTip(), waiting);
    QVERIFY(fits(note));
    window.grab().save(QStringLiteral("port-lost-%1.png").arg(QLatin1String(QTest::currentDataTag())));
}

void TestWindowLanguages::program_data()
{
    QTest::addColumn<QString>("locale"); // LC_ALL
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("caption");
    // The locale is neither English nor Japanese, so the English caption can only come from
    // LANGUAGE.
    QTest::newRow("LANGUAGE=en") << "de_DE.UTF-8"
                                 << "en"
                                 << "Lumidex2 -waiting-";
    QTest::newRow("LANGUAGE=ja") << "de_DE.UTF-8"
                                 << "ja"
                                 << "Lumidex2 -受信待ち-";
    // gettext's rule: under the C locale LANGUAGE is ignored.
    QTest::newRow("LC_ALL=C LANGUAGE=en") << "C"
                                          << "en"
                                          << "Lumidex2 -受信待ち-";
    // The charset suffix changes nothing: this still counts as the C locale.
    QTest::newRow("LC_ALL=C.UTF-8 LANGUAGE=en") << "C.UTF-8"
                                                << "en"
                                                << "Lumidex2 -受信待ち-";
}

void TestWindowLanguages::program()
{
    QFETCH(QString, locale);
    QFETCH(QString, language);
    QFETCH(QString, caption);
    if (!VirtualDisplay::available())
        CANNOT_RUN("needs Xvfb and xdotool (./test.sh installs them)");
    // A display that an earlier row started is used again.
    if (m_display.name().isEmpty())
        QVERIFY(m_display.start({640, 480}, true));

    PseudoTerminal device;
    QVERIFY(device.isOpen());
    QTemporaryDir config;
    QVERIFY(config.isValid());
    // QFile creates the file but not its folder.
    QVERIFY(QDir().mkpath(config.filePath(QStringLiteral("lumidex"))));
    QFile ini(config.filePath(QStringLiteral("lumidex/LUMIDEX.INI")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[File]\nSaveDir=" + config.path().toUtf8() + "/\n[Ports]\nCOM1=" + device.slavePath().toUtf8() + "\n");
    // Closing flushes the buffered text, so the program finds the whole file when it starts.
    ini.close();

    // Declared after the device and the folder, so when a check fails and the test returns early,
    // the process is killed before either of them goes.
    QProcess program;
    QProcessEnvironment env = m_display.environment();
    // LC_ALL outranks LANG and the other LC_ variables, so the tester's own locale has no
    // influence.
    env.insert(QStringLiteral("LC_ALL"), locale);
    env.insert(QStringLiteral("LANGUAGE"), language);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QVERIFY(m_display.startLumidex(program, QFile::encodeName(config.path()), env));

    const QString window = m_display.waitForWindow(QStringLiteral("Lumidex2"));
    QVERIFY(!window.isEmpty());
    // Pressing Start puts the status word into the caption.
    QVERIFY(QTest::qWaitFor(
        [&] {
            // Clicks again at every poll, so a click that arrives before the window is ready for
            // it is not fatal.
            m_display.click(window, StartButtonCentre);
            return m_display.caption(window) == caption;
        },
        ConditionBoundMs));

    const QImage screen = m_display.screen();
    QVERIFY(!screen.isNull());
    // Blanks in the row's name become dashes: "LC_ALL=C LANGUAGE=en" is saved as
    // program-LC_ALL=C-LANGUAGE=en.png.
    screen.save(QStringLiteral("program-%1.png")
                    .arg(QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'))));

    // Sends SIGTERM, so the exit code 0 below requires the program to turn the signal into an
    // orderly end.
    program.terminate();
    QVERIFY(program.waitForFinished(ConditionBoundMs));
    QCOMPARE(program.exitCode(), 0);
}

// Creates a QApplication, which the two tests with widgets in this process need.
QTEST_MAIN(TestWindowLanguages)
#include "tst_windowlanguages.moc"
