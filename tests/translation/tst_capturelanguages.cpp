// SPDX-License-Identifier: MIT
// lumidex-capture's and lumidex-sim's lines in the user's language, chosen by the environment
// as on a user's machine; the lines scripts read the same in every language; and the
// translation files complete: every text in both languages.
#include "bounds.h"
#include "programs.h"
#include "serialdevicelist.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>
#include <QXmlStreamReader>

namespace {

// The environment of a user whose language is set by `variable` alone.
QProcessEnvironment languageEnvironment(const QString &variable, const QString &value)
{
    // Starts from the real environment, as the programs may need its other variables to run.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // LC_ALL overrides LC_MESSAGES, which overrides LANG, and LANGUAGE goes before them. One left
    // over from the machine that runs the test could decide the language instead of the row.
    for (const char *name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"})
        env.remove(QLatin1String(name));
    // LANGUAGE chooses among languages once a locale is set, as on every desktop; under the
    // C locale it is ignored.
    if (variable == QLatin1String("LANGUAGE"))
        env.insert(QStringLiteral("LANG"), QStringLiteral("de_DE.UTF-8"));
    // Comes after the removal and after the German default, so the value asked for stands.
    env.insert(variable, value);
    return env;
}

// Texts the design writes in English: every language shows them as they are.
struct DesignedText
{
    // The translation context under which designedTextsKept looks the text up.
    const char *context;
    const char *text;
};
// The texts serve as lookup keys and as expected results, so they must match those in the program
// letter for letter. Both the check of the translation files and that of the built translations
// use the table.
const DesignedText DesignedEnglish[] = {
    {"TMainForm", "Start"},
    {"TMainForm", "End"},
    {"TMainForm", "Save"},
    {"TMainForm", "port open failed"},
    {"TMainForm", "memalloc failed"},
    {"TMainForm", "Bitmap Files (*.BMP)"},
    {"TMainForm", "All Files (*)"},
    {"StatusTexts", "pallete create failer !!"},
    {"StatusTexts", "bitmap file header error"},
    {"StatusTexts", "bitmap info header error"},
};

// Goes by the text alone: "Save" counts as designed in whatever context it appears.
[[nodiscard]] bool isDesignedEnglish(const QString &source)
{
    for (const DesignedText &designed : DesignedEnglish) {
        if (source == QLatin1String(designed.text))
            return true;
    }
    return false;
}

// Kana, kanji, full-width forms and Japanese punctuation all lie at 0x3000 or above, while Latin
// letters and typographic quotes and dashes lie below. One such character is enough.
[[nodiscard]] bool hasJapanese(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x3000)
            return true;
    }
    return false;
}

} // namespace

class TestCaptureLanguages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void statusLines_data();
    void statusLines();
    void linesForScripts_data();
    void linesForScripts();
    void simulatorLines_data();
    void simulatorLines();
    void languageIgnoredUnderC_data();
    void languageIgnoredUnderC();
    void translationsComplete_data();
    void translationsComplete();
    void designedTextsKept_data();
    void designedTextsKept();

private:
    // Lives as long as the test object, so the recording stays there for the slots that need it
    // and is removed at the end.
    QTemporaryDir m_temp;
    // Written once by initTestCase and only read afterwards, so the slots can share it.
    QString m_recording;
};

// QTest runs this before the other slots and skips them if it fails, so they can rely on the
// recording being there.
void TestCaptureLanguages::initTestCase()
{
    QVERIFY(m_temp.isValid());
    m_recording = m_temp.filePath(QStringLiteral("one.rec"));
    QCOMPARE(QProcess::execute(builtProgram("lumidex-sim"), {QStringLiteral("--output"), m_recording}), 0);
}

// The status lines and the folder error have columns of their own because they need not come in
// the same language, as the LC_ALL=C row shows.
void TestCaptureLanguages::statusLines_data()
{
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("complete");
    QTest::addColumn<QString>("waiting");
    QTest::addColumn<QString>("missingFolder");

    QTest::newRow("LANGUAGE=en") << "LANGUAGE"
                                 << "en"
                                 << "reception complete"
                                 << "waiting for reception"
                                 << "no such folder";
    // There is a translation for en but none for en_GB: the language part alone decides.
    QTest::newRow("LC_ALL=en_GB.UTF-8") << "LC_ALL"
                                        << "en_GB.UTF-8"
                                        << "reception complete"
                                        << "waiting for reception"
                                        << "no such folder";
    QTest::newRow("LANG=ja_JP.UTF-8") << "LANG"
                                      << "ja_JP.UTF-8"
                                      << "受信完了"
                                      << "受信待ち"
                                      << "フォルダーがありません";
    // Without a language the texts appear as designed: the status lines in Japanese, the folder
    // error in English.
    QTest::newRow("LC_ALL=C") << "LC_ALL"
                              << "C"
                              << "受信完了"
                              << "受信待ち"
                              << "no such folder";
    // No translation of its own: English reads better than Japanese to most.
    QTest::newRow("LANG=de_DE.UTF-8") << "LANG"
                                      << "de_DE.UTF-8"
                                      << "reception complete"
                                      << "waiting for reception"
                                      << "no such folder";
}

// Two runs in one environment: a good one for the lines on the standard output, and one with a
// missing folder for the error text.
void TestCaptureLanguages::statusLines()
{
    QFETCH(QString, variable);
    QFETCH(QString, value);
    QFETCH(QString, complete);
    QFETCH(QString, waiting);
    QFETCH(QString, missingFolder);

    const QProcessEnvironment env = languageEnvironment(variable, value);

    QTemporaryDir out;
    QVERIFY(out.isValid());
    QProcess capture;
    capture.setProcessEnvironment(env);
    capture.start(builtProgram("lumidex-capture"),
                  {QStringLiteral("--input"), m_recording, QStringLiteral("--dir"), out.path()});
    QVERIFY(capture.waitForFinished(ConditionBoundMs));
    QCOMPARE(capture.exitCode(), 0);
    const QStringList lines =
        QString::fromUtf8(capture.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QStringList saved = QDir(out.path()).entryList({QStringLiteral("*.BMP")});
    // Must come before first(), which may not be called on an empty list.
    QCOMPARE(saved.size(), 1);
    // The summary and the path are read by scripts: the same in every language.
    QCOMPARE(lines,
             QStringList({QStringLiteral("153612 = 1:0:64:1:240:0:16:0"), complete,
                          QDir(out.path()).filePath(saved.first()), waiting}));

    QProcess refused;
    refused.setProcessEnvironment(env);
    refused.start(
        builtProgram("lumidex-capture"),
        {QStringLiteral("--input"), m_recording, QStringLiteral("--dir"), out.filePath(QStringLiteral("missing"))});
    QVERIFY(refused.waitForFinished(ConditionBoundMs));
    QCOMPARE(refused.exitCode(), 1);
    // Looked for within the text, since the message may hold more than this phrase.
    const QString error = QString::fromUtf8(refused.readAllStandardError());
    QVERIFY2(error.contains(missingFolder), qPrintable(error));
}

void TestCaptureLanguages::linesForScripts_data()
{
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QString>("value");
    QTest::newRow("LANGUAGE=ja") << "LANGUAGE"
                                 << "ja";
    QTest::newRow("LANG=ja_JP.UTF-8") << "LANG"
                                      << "ja_JP.UTF-8";
    QTest::newRow("LANGUAGE=en") << "LANGUAGE"
                                 << "en";
}

// Checks two outputs meant for scripts, the trace and the list of ports. The second needs made-up
// devices and may be skipped; the trace has been checked by then.
void TestCaptureLanguages::linesForScripts()
{
    QFETCH(QString, variable);
    QFETCH(QString, value);
    QProcessEnvironment env = languageEnvironment(variable, value);

    // The trace goes to the device's developers and to scripts: the same English everywhere.
    QTemporaryDir out;
    QVERIFY(out.isValid());
    QProcess trace;
    trace.setProcessEnvironment(env);
    trace.start(
        builtProgram("lumidex-capture"),
        {QStringLiteral("--trace"), QStringLiteral("--input"), m_recording, QStringLiteral("--dir"), out.path()});
    QVERIFY(trace.waitForFinished(ConditionBoundMs));
    QCOMPARE(trace.exitCode(), 0);
    const QStringList lines =
        QString::fromUtf8(trace.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Guards the fixed indexes below, as at() must not go past the end.
    QVERIFY(lines.size() > 5);
    // simplified() removes the padding in front of the offset and turns the two spaces behind it
    // into one.
    QCOMPARE(lines.at(1).simplified(), QStringLiteral("2 sync string found"));
    QCOMPARE(lines.at(4).simplified(), QStringLiteral("26 header: 153612 = 1:0:64:1:240:0:16:0, 240 lines announced"));
    QVERIFY(lines.contains(QStringLiteral("summary: pictures completed: 1")));
    QVERIFY2(!hasJapanese(lines.join(QLatin1Char('\n'))), qPrintable(lines.join(QLatin1Char('\n'))));

    // A port listing, as `cut` and `awk` read it.
    if (!DevicesMachine::available())
        QSKIP("needs unshare and user namespaces for devices of the test's own");
    QTemporaryDir machineFolder;
    QVERIFY(machineFolder.isValid());
    // The returned list starts with the program to run; the lumidex-capture command is appended,
    // so that it runs inside the wrapper and sees the two made-up devices.
    QStringList command = DevicesMachine::wrapper({ftdiAdapter(), boardPort()}, machineFolder.path());
    QProcess ports;
    // Built on env, so the row's language still applies inside the wrapper.
    ports.setProcessEnvironment(DevicesMachine::environment(env));
    // The order in which the two arguments are evaluated does not matter: takeFirst works at the
    // front, << at the back, and start() gets the list by reference once both are done.
    ports.start(command.takeFirst(), command << builtProgram("lumidex-capture") << QStringLiteral("--list-ports"));
    QVERIFY(ports.waitForFinished(ConditionBoundMs));
    QCOMPARE(ports.exitCode(), 0);
    // Two spaces separate the fields, since a description may hold single ones. The board's port
    // has only its path, and it comes first although it was given second.
    QCOMPARE(QString::fromUtf8(ports.readAllStandardOutput()),
             QStringLiteral("/dev/ttyS0\n/dev/ttyUSB0  FT232R USB UART  FTDI  serial A10K5XYZ  0403:6001  "
                            "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K5XYZ-if00-port0\n"));
}

// The text with a count checks the plural as well: English needs "pictures" for 2, while Japanese
// has one form for any number.
void TestCaptureLanguages::simulatorLines_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("helpLine");
    QTest::newRow("en") << "en"
                        << "lumidex-sim: 2 pictures written\n"
                        << "Sends pictures the way the capture device does.";
    QTest::newRow("ja") << "ja"
                        << "lumidex-sim: 2 枚の画像を書き込みました\n"
                        << "キャプチャ装置と同じやり方で画像を送信します。";
}

void TestCaptureLanguages::simulatorLines()
{
    QFETCH(QString, language);
    QFETCH(QString, written);
    QFETCH(QString, helpLine);
    // languageEnvironment also sets a German LANG here, so a right answer shows that LANGUAGE was
    // followed and not the locale.
    const QProcessEnvironment env = languageEnvironment(QStringLiteral("LANGUAGE"), language);

    QTemporaryDir out;
    QVERIFY(out.isValid());
    QProcess sim;
    sim.setProcessEnvironment(env);
    sim.start(builtProgram("lumidex-sim"),
              {QStringLiteral("--output"), out.filePath(QStringLiteral("two.rec")), QStringLiteral("--count"),
               QStringLiteral("2")});
    QVERIFY(sim.waitForFinished(ConditionBoundMs));
    QCOMPARE(sim.exitCode(), 0);
    // Compared whole, so a warning on the error output would fail the test too.
    QCOMPARE(QString::fromUtf8(sim.readAllStandardError()), written);

    QProcess help;
    help.setProcessEnvironment(env);
    help.start(builtProgram("lumidex-sim"), {QStringLiteral("--help")});
    QVERIFY(help.waitForFinished(ConditionBoundMs));
    QCOMPARE(help.exitCode(), 0);
    const QStringList lines = QString::fromUtf8(help.readAllStandardOutput()).split(QLatin1Char('\n'));
    QVERIFY2(lines.contains(helpLine), qPrintable(lines.join(QLatin1Char('\n'))));
}

// The different ways to end up in the C locale, by name and by variable.
void TestCaptureLanguages::languageIgnoredUnderC_data()
{
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QString>("value");
    QTest::newRow("LC_ALL=C") << "LC_ALL"
                              << "C";
    QTest::newRow("LC_ALL=C.UTF-8") << "LC_ALL"
                                    << "C.UTF-8";
    QTest::newRow("LC_ALL=POSIX") << "LC_ALL"
                                  << "POSIX";
    QTest::newRow("LANG=C.UTF-8") << "LANG"
                                  << "C.UTF-8";
    // LC_MESSAGES takes precedence over LANG, so messages are under C although the rest of the
    // locale is English. The slot adds the LANG, as a row holds only one variable.
    QTest::newRow("LC_MESSAGES=C over LANG=en_GB.UTF-8") << "LC_MESSAGES"
                                                         << "C";
}

// gettext's rule: LANGUAGE=en under the C locale shows the designed texts.
void TestCaptureLanguages::languageIgnoredUnderC()
{
    QFETCH(QString, variable);
    QFETCH(QString, value);
    QProcessEnvironment env = languageEnvironment(variable, value);
    if (variable == QLatin1String("LC_MESSAGES"))
        env.insert(QStringLiteral("LANG"), QStringLiteral("en_GB.UTF-8"));
    // Would bring English if it were followed, so the Japanese lines expected below show that it
    // was ignored.
    env.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));

    QTemporaryDir out;
    QVERIFY(out.isValid());
    QProcess capture;
    capture.setProcessEnvironment(env);
    capture.start(builtProgram("lumidex-capture"),
                  {QStringLiteral("--input"), m_recording, QStringLiteral("--dir"), out.path()});
    QVERIFY(capture.waitForFinished(ConditionBoundMs));
    QCOMPARE(capture.exitCode(), 0);
    const QStringList lines =
        QString::fromUtf8(capture.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Summary, completion, path and waiting, in this order; the count also guards the indexes
    // below.
    QVERIFY2(lines.size() == 4, qPrintable(lines.join(QLatin1Char('\n'))));
    QCOMPARE(lines.at(1), QStringLiteral("受信完了"));
    QCOMPARE(lines.at(3), QStringLiteral("受信待ち"));
}

// Reads the translation sources rather than the built files, because only they tell which texts
// are unfinished.
void TestCaptureLanguages::translationsComplete_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("japanese");
    QTest::newRow("English") << QStringLiteral(LUMIDEX_SOURCE_DIR "/translations/lumidex_en.ts") << false;
    QTest::newRow("Japanese") << QStringLiteral(LUMIDEX_SOURCE_DIR "/translations/lumidex_ja.ts") << true;
}

// Goes through the file once and collects the offending texts, so that a failure lists them
// together instead of stopping at the first.
void TestCaptureLanguages::translationsComplete()
{
    QFETCH(QString, file);
    QFETCH(bool, japanese);
    QFile ts(file);
    QVERIFY(ts.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&ts);
    // The last source text read. It stands before its translation within a message, so it names
    // the text when the translation is reached.
    QString source;
    int messages = 0;
    QStringList untranslated;
    QStringList otherLanguage;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("source")) {
            source = xml.readElementText();
        } else if (xml.name() == QLatin1String("translation")) {
            const bool unfinished = xml.attributes().value(QLatin1String("type")) == QLatin1String("unfinished");
            // A text with a count has a form for each plural of the language; each must be there.
            QStringList forms;
            // Gathered in pieces, as the reader may split a text. For a text with plural forms it
            // picks up only the white space between them and is not used.
            QString text;
            while (xml.readNext() != QXmlStreamReader::EndElement || xml.name() != QLatin1String("translation")) {
                if (xml.isCharacters())
                    text += xml.text();
                else if (xml.isStartElement() && xml.name() == QLatin1String("numerusform"))
                    forms << xml.readElementText();
                // True after an error as well; without this a file cut off inside a translation
                // would keep the loop going for ever. The error is reported after the outer loop.
                if (xml.atEnd())
                    break;
            }
            // A plain text counts as one form. With a count, English needs two forms, as in "1
            // picture" and "2 pictures", and Japanese one.
            if (forms.isEmpty())
                forms << text;
            else if (forms.size() != (japanese ? 1 : 2))
                untranslated << source;
            ++messages;
            // The first condition that holds decides, so a form is listed once. A designed text
            // passes only if left as it is: "Save" may stay "Save" in the Japanese file, but a
            // Japanese word for it is caught by the last condition.
            for (const QString &form : std::as_const(forms)) {
                if (unfinished || form.isEmpty())
                    untranslated << source;
                // One language per locale; Japanese texts may hold Latin names (CTS, BMP, paths).
                else if (!japanese && hasJapanese(form))
                    otherLanguage << form;
                else if (japanese && !hasJapanese(form) && form != QLatin1String("OK") && !isDesignedEnglish(source))
                    otherLanguage << form;
                else if (isDesignedEnglish(source) && form != source)
                    otherLanguage << form;
            }
        }
    }
    // Broken XML ends the loop early, and the texts read until then might all be in order.
    QVERIFY(!xml.hasError());
    // Keeps a file in which hardly any message was recognised from passing because nothing was
    // found wrong.
    QVERIFY(messages > 40);
    QVERIFY2(untranslated.isEmpty(),
             qPrintable(QStringLiteral("not translated: ") + untranslated.join(QLatin1String(" | "))));
    QVERIFY2(otherLanguage.isEmpty(),
             qPrintable(QStringLiteral("in the other language: ") + otherLanguage.join(QLatin1String(" | "))));
}

void TestCaptureLanguages::designedTextsKept_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("en") << "en";
    QTest::newRow("ja") << "ja";
}

// The built translations leave the designed English texts as they are.
void TestCaptureLanguages::designedTextsKept()
{
    QFETCH(QString, language);
    QTranslator translator;
    // Adds the .qm ending itself. The translator is asked directly and not installed, so the
    // language of the machine plays no part.
    QVERIFY(translator.load(QStringLiteral("lumidex_") + language,
                            QStringLiteral(LUMIDEX_BIN_DIR "/share/lumidex/translations")));
    // translate() returns a null string for a text it does not have, so a missing entry fails just
    // as an altered one does.
    for (const DesignedText &designed : DesignedEnglish)
        QCOMPARE(translator.translate(designed.context, designed.text), QString::fromLatin1(designed.text));
}

QTEST_GUILESS_MAIN(TestCaptureLanguages)
#include "tst_capturelanguages.moc"
