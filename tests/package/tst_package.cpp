// SPDX-License-Identifier: MIT
// The installed product: each program's --version (with its licence) and --help beside its
// manual page, the files `cmake --install` puts down checked by the desktop's own validators
// and the user unit by systemd's, and the Debian package, checked by lintian and unpacked,
// running lumidex-capture on a recording with the package's translations.
#include "bounds.h"
#include "cannotrun.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Runs the built programs, the installer, the packager and the system's checking tools as child
// processes, and judges them by exit code, output and the files they leave. Nearly every call goes
// through one helper that waits with a time limit; help text and manual source are both reduced to
// sets of option names so that they can be compared. Each test installs or unpacks into temporary
// directories of its own, so the tests share only the build and source trees and depend on no
// order among themselves. Whether the window program was built decides which files an install or a
// package must hold.
const QString AppId = QStringLiteral("io.github.lumidex.Lumidex");

// Gives a path without looking whether anything is there; callers for which the program may be
// absent ask QFile::exists first.
QString binary(const QString &name)
{
    // The macro must expand to a string literal, since it is joined with "/bin/" at compile time.
    return QStringLiteral(LUMIDEX_BIN_DIR "/bin/") + name;
}

struct Run
{
    // Stays -1, with both texts empty, when the program did not start, ran out of time or crashed,
    // so a comparison with 0 covers those cases too.
    int exitCode = -1;
    QString out;
    QString err;
};

Run run(const QString &program, const QStringList &arguments,
        const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    Run result;
    // waitForFinished also returns false when the program could not be started. After a timeout
    // the early return destroys the QProcess, which kills the child, so no process is left behind.
    if (!process.waitForFinished(2 * ConditionBoundMs) || process.exitStatus() != QProcess::NormalExit)
        return result;
    result.exitCode = process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// The long options a text names.
QSet<QString> longOptions(const QString &text)
{
    QSet<QString> options;
    // A name counts only at the start of the text or after white space, a comma, an opening
    // bracket or a bar, so dashes inside a word are passed over. The capture leaves out the two
    // dashes and stops at the first character that is no lower-case letter or dash:
    // "[--port=X|--help]" gives "port" and "help". The set drops repeats.
    QRegularExpressionMatchIterator it =
        QRegularExpression(QStringLiteral("(?:^|[\\s,\\[(|])--([a-z][a-z-]*)")).globalMatch(text);
    while (it.hasNext())
        options.insert(it.next().captured(1));
    return options;
}

// The options a manual page describes: the heading line of each item of OPTIONS.
QSet<QString> manualOptions(const QString &page)
{
    // Gathers just the line after each .TP, so options mentioned in running text do not count as
    // described. In these lines "\-" becomes a plain dash and a quote becomes a space, because
    // longOptions wants a separator before the dashes: .BI "\-\-port " device ends up giving
    // "port".
    QString headings;
    bool inOptions = false;
    bool heading = false;
    for (const QString &line : page.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String(".SH")))
            inOptions = line == QLatin1String(".SH OPTIONS");
        else if (inOptions && heading)
            headings += QString(line)
                            .replace(QLatin1String("\\-"), QLatin1String("-"))
                            .replace(QLatin1Char('"'), QLatin1Char(' '))
                + QLatin1Char('\n');
        // Set at the end of the round, so it speaks of the next line: the one after .TP is the
        // heading, and the one after that is text again.
        heading = inOptions && line == QLatin1String(".TP");
    }
    return longOptions(headings);
}

bool tool(const char *name)
{
    return !QStandardPaths::findExecutable(QLatin1String(name)).isEmpty();
}

} // namespace

// Qt Test calls the slots in the order declared, and each _data slot supplies the rows for the
// test of the same name. A failing QVERIFY or QCOMPARE returns from the slot at once, so cleaning
// up is left to destructors and scope guards.
class TestPackage : public QObject
{
    Q_OBJECT

private slots:
    void version_data();
    void version();
    void manualFollowsHelp_data();
    void manualFollowsHelp();
    void installedFiles();
    void captureUnit();
    void debianPackage();
};

// Adds a row for each program whether it was built or not; the tests that use the rows skip the
// missing ones, and a skip ends that row alone.
void TestPackage::version_data()
{
    QTest::addColumn<QString>("program");
    for (const char *program : {"lumidex", "lumidex-capture", "lumidex-sim"})
        QTest::newRow(program) << QString::fromLatin1(program);
}

void TestPackage::version()
{
    QFETCH(QString, program);
    if (!QFile::exists(binary(program)))
        QSKIP("not built");
    // No display is needed to ask the window program for its version.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    // A platform such as offscreen, set for the test run, would let a window program start without
    // a display and so hide that it needs one.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    const Run result = run(binary(program), {QStringLiteral("--version")}, env);
    QCOMPARE(result.exitCode, 0);
    const QStringList lines = result.out.split(QLatin1Char('\n'));
    // The first line must be exactly the name, one space and the version. Splitting gives at least
    // one element even for empty output, so first() is valid here.
    QCOMPARE(lines.first(), program + QStringLiteral(" " LUMIDEX_VERSION));
    // The list is searched for a whole line, so the licence text inside a longer line would not
    // do.
    QVERIFY2(lines.contains(QStringLiteral("License: MIT <https://spdx.org/licenses/MIT.html>")),
             qPrintable(result.out));
}

void TestPackage::manualFollowsHelp_data()
{
    version_data();
}

void TestPackage::manualFollowsHelp()
{
    QFETCH(QString, program);
    if (!QFile::exists(binary(program)))
        QSKIP("not built");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    const Run help = run(binary(program), {QStringLiteral("--help")}, env);
    QCOMPARE(help.exitCode, 0);
    // Read from the source tree as the template, before the build fills it in; for lumidex-sim
    // this is man/lumidex-sim.1.in.
    QFile page(QStringLiteral(LUMIDEX_SOURCE_DIR "/man/%1.1.in").arg(program));
    QVERIFY(page.open(QIODevice::ReadOnly));
    const QSet<QString> documented = manualOptions(QString::fromUtf8(page.readAll()));
    const QSet<QString> offered = longOptions(help.out);
    // Two empty sets would compare equal, so this makes sure that the help text really yielded
    // options.
    QVERIFY(offered.contains(QStringLiteral("version")));
    // Equality works both ways: an option missing from the manual fails, and so does one the
    // program no longer offers.
    QCOMPARE(documented, offered);
}

void TestPackage::installedFiles()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // DESTDIR is put in front of the prefix, so files meant for /usr land in usr below the
    // temporary directory and the system itself is not touched.
    env.insert(QStringLiteral("DESTDIR"), root.path());
    const Run install = run(QStringLiteral(LUMIDEX_CMAKE),
                            {QStringLiteral("--install"), QStringLiteral(LUMIDEX_BIN_DIR), QStringLiteral("--prefix"),
                             QStringLiteral("/usr")},
                            env);
    QVERIFY2(install.exitCode == 0, qPrintable(install.err));
    const QDir usr(root.filePath(QStringLiteral("usr")));

    QStringList programs = {QStringLiteral("lumidex-capture"), QStringLiteral("lumidex-sim")};
    if (QFile::exists(binary(QStringLiteral("lumidex"))))
        programs.prepend(QStringLiteral("lumidex"));
    // The programs and nothing else: no test, benchmark or fuzz target.
    QStringList installedPrograms = QDir(usr.filePath(QStringLiteral("bin"))).entryList(QDir::Files);
    // Both lists are sorted by the same comparison, since the order of a directory listing need
    // not be that of the list above.
    installedPrograms.sort();
    QStringList expectedPrograms = programs;
    expectedPrograms.sort();
    QCOMPARE(installedPrograms, expectedPrograms);

    // The desktop's entry, icon and description come with the window only.
    const bool window = programs.contains(QStringLiteral("lumidex"));
    const QString desktop = usr.filePath(QStringLiteral("share/applications/") + AppId + QStringLiteral(".desktop"));
    const QString metainfo = usr.filePath(QStringLiteral("share/metainfo/") + AppId + QStringLiteral(".metainfo.xml"));
    QStringList desktopFiles = {
        desktop, metainfo,
        usr.filePath(QStringLiteral("share/icons/hicolor/scalable/apps/") + AppId + QStringLiteral(".svg"))};
    // Both %1 marks are replaced by the one argument, so 16 gives the folder 16x16.
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        desktopFiles << usr.filePath(QStringLiteral("share/icons/hicolor/%1x%1/apps/").arg(size) + AppId
                                     + QStringLiteral(".png"));
    // Compared with the flag rather than just required: without the window program these files
    // must be absent.
    for (const QString &file : desktopFiles)
        QVERIFY2(QFileInfo::exists(file) == window, qPrintable(file));
    QStringList files = {usr.filePath(QStringLiteral("share/lumidex/translations/lumidex_en.qm")),
                         usr.filePath(QStringLiteral("share/lumidex/translations/lumidex_ja.qm"))};
    if (window)
        files << desktopFiles;
    const QString doc = usr.filePath(QStringLiteral("share/doc/lumidex/"));
    files << doc + QStringLiteral("README.md") << doc + QStringLiteral("docs/user-guide.md")
          << doc + QStringLiteral("changelog.gz") << doc + QStringLiteral("examples/70-lumidex-capture.rules")
          << doc + QStringLiteral("examples/capture.env")
          << usr.filePath(QStringLiteral("lib/systemd/user/lumidex-capture@.service"));
    // A manual page for each program installed, and none for one that is not.
    QStringList pages;
    for (const QString &program : programs)
        pages << usr.filePath(QStringLiteral("share/man/man1/") + program + QStringLiteral(".1.gz"));
    // Equal counts, together with the check of each expected page below, leave no room for an
    // extra page.
    QCOMPARE(QDir(usr.filePath(QStringLiteral("share/man/man1"))).entryList(QDir::Files).size(), pages.size());
    // The size of a file that does not exist is 0, so this catches missing files as well as empty
    // ones.
    for (const QString &file : files + pages)
        QVERIFY2(QFileInfo(file).size() > 0, qPrintable(file));

    if (window) {
        // An image that cannot be loaded is null and has size 0 by 0, so the comparison also
        // proves that the PNG can be read.
        QImage icon(usr.filePath(QStringLiteral("share/icons/hicolor/48x48/apps/") + AppId + QStringLiteral(".png")));
        QCOMPARE(icon.size(), QSize(48, 48));
        QFile entry(desktop);
        QVERIFY(entry.open(QIODevice::ReadOnly));
        // The line breaks on both sides pin the whole line: neither "TryExec=lumidex" nor
        // "Exec=lumidex %f" would match.
        QVERIFY(entry.readAll().contains("\nExec=lumidex\n"));
        QFile meta(metainfo);
        QVERIFY(meta.open(QIODevice::ReadOnly));
        const QByteArray metaText = meta.readAll();
        // The tag is left open after the version so that further attributes may follow.
        QVERIFY(metaText.contains("<release version=\"" LUMIDEX_VERSION "\""));
        QVERIFY(metaText.contains("<project_license>MIT</project_license>"));
        QVERIFY(metaText.contains("<metadata_license>CC0-1.0</metadata_license>"));
    }

    // The licence in Debian's machine-readable form: its terms are those of LICENSE, word for word.
    QFile copyright(doc + QStringLiteral("copyright"));
    QVERIFY(copyright.open(QIODevice::ReadOnly));
    const QString copyrightText = QString::fromUtf8(copyright.readAll());
    QVERIFY(copyrightText.startsWith(
        QLatin1String("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n")));
    QVERIFY(copyrightText.contains(QLatin1String("\nLicense: Expat\n")));
    QFile license(QStringLiteral(LUMIDEX_SOURCE_DIR "/LICENSE"));
    QVERIFY(license.open(QIODevice::ReadOnly));
    // In the Debian form a blank line of the text is written as " .", which is turned into a space
    // here; simplified() then reduces every run of white space to one space. Indentation and line
    // breaks no longer count, and "sale.\n .\n The" equals "sale.\n\nThe".
    const auto words = [](const QString &text) {
        return QString(text).replace(QLatin1String("\n .\n"), QLatin1String(" ")).simplified();
    };
    const QString terms = QString::fromUtf8(license.readAll()).section(QLatin1String("Permission is hereby"), 1);
    QVERIFY(!terms.isEmpty());
    QVERIFY(words(copyrightText).endsWith(words(QLatin1String("Permission is hereby") + terms)));

    // Asked only now, so that the checks above, which need none of these tools, have already had
    // their chance to fail.
    if (!tool("desktop-file-validate") || !tool("appstreamcli") || !tool("groff"))
        CANNOT_RUN("needs desktop-file-utils, appstream and groff-base (./test.sh installs them)");
    if (window) {
        const Run entryCheck = run(QStringLiteral("desktop-file-validate"), {desktop});
        // Output must be empty too, since a remark that leaves the exit code at 0 would otherwise
        // go unseen.
        QVERIFY2(entryCheck.exitCode == 0 && entryCheck.out.isEmpty(), qPrintable(entryCheck.out));
        const Run metaCheck =
            run(QStringLiteral("appstreamcli"), {QStringLiteral("validate"), QStringLiteral("--no-net"), metainfo});
        QVERIFY2(metaCheck.exitCode == 0, qPrintable(metaCheck.out + metaCheck.err));
    }
    for (const QString &page : pages) {
        // As man renders it in every locale: plain ASCII under C, UTF-8 elsewhere.
        for (const QString &device : {QStringLiteral("ascii"), QStringLiteral("utf8")}) {
            // The shell receives the page as $0 and the device as $1, so the path is never parsed
            // as shell text. With -z groff prints no page and with -ww it gives all its warnings,
            // so whatever reaches the error output is a complaint. The pipeline's exit code is
            // groff's alone; a failing gzip shows through its message.
            const Run pageCheck =
                run(QStringLiteral("sh"),
                    {QStringLiteral("-c"), QStringLiteral("gzip -dc \"$0\" | groff -man -T$1 -ww -z"), page, device});
            QVERIFY2(pageCheck.exitCode == 0 && pageCheck.err.isEmpty(),
                     qPrintable(page + QLatin1Char(' ') + device + QLatin1Char('\n') + pageCheck.err));
        }
    }
}

void TestPackage::captureUnit()
{
    if (!tool("systemd-analyze") || !tool("systemd-escape"))
        CANNOT_RUN("needs systemd (./test.sh installs it)");
    // Installed under a prefix of its own, so that the program the unit starts is there.
    QTemporaryDir prefix;
    QVERIFY(prefix.isValid());
    const Run install =
        run(QStringLiteral(LUMIDEX_CMAKE),
            {QStringLiteral("--install"), QStringLiteral(LUMIDEX_BIN_DIR), QStringLiteral("--prefix"), prefix.path()});
    QVERIFY2(install.exitCode == 0, qPrintable(install.err));
    const QString units = prefix.filePath(QStringLiteral("lib/systemd/user/"));
    QFile unit(units + QStringLiteral("lumidex-capture@.service"));
    QVERIFY(unit.open(QIODevice::ReadOnly));
    const QString unitText = QString::fromUtf8(unit.readAll());
    // The prefix given at install time must appear in the command. The space after %f shows that
    // more arguments follow the device.
    QVERIFY(unitText.contains(QStringLiteral("\nExecStart=") + prefix.path()
                              + QStringLiteral("/bin/lumidex-capture --port %f ")));

    // The instance is the device's escaped path; without a running systemd, the plain check
    // of the unit file reads it as the user manager would. The manual page it names is
    // checked beside --help.
    for (const char *device : {"/dev/ttyUSB0", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K5XYZ-if00-port0"}) {
        // For /dev/ttyUSB0 this yields lumidex-capture@dev-ttyUSB0.service. The second device has
        // dashes of its own, which must be escaped as \x2d because a plain dash stands for a
        // slash.
        const Run escape = run(
            QStringLiteral("systemd-escape"),
            {QStringLiteral("--path"), QStringLiteral("--template=lumidex-capture@.service"), QLatin1String(device)});
        QCOMPARE(escape.exitCode, 0);
        // The tool's output ends in a line break, which must go before the name is joined to the
        // folder.
        const Run verify = run(QStringLiteral("systemd-analyze"),
                               {QStringLiteral("verify"), QStringLiteral("--man=no"), units + escape.out.trimmed()});
        QVERIFY2(verify.exitCode == 0 && verify.err.isEmpty() && verify.out.isEmpty(),
                 qPrintable(escape.out + verify.out + verify.err));
    }

    // Its command as the user manager runs it for a device, with the default options, for a
    // new account: the pictures go to the pictures folder, which it makes, and SIGTERM, the
    // manager's stop, ends the run in order.
    QString command;
    // Stays empty if the unit has no such line, which the comparison after the loop then reports.
    QString options;
    const QString optionsKey = QStringLiteral("Environment=LUMIDEX_CAPTURE_OPTIONS=");
    for (const QString &line : unitText.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("ExecStart=")))
            command = line.mid(10);
        else if (line.startsWith(optionsKey))
            options = line.mid(optionsKey.size());
    }
    QCOMPARE(options, QStringLiteral("--pictures"));
    QProcess sim;
    sim.start(binary(QStringLiteral("lumidex-sim")),
              {QStringLiteral("--pty"), QStringLiteral("--full-speed"), QStringLiteral("--count"), QStringLiteral("1"),
               QStringLiteral("--hold")});
    QVERIFY(sim.waitForStarted(ConditionBoundMs));
    // Needed because any failing check below returns early. The guard is declared after the
    // process, so it runs while that still exists, and it waits until the killed simulator is
    // gone.
    const auto stopSim = qScopeGuard([&sim] {
        sim.kill();
        sim.waitForFinished(ConditionBoundMs);
    });
    // Waits for a complete line, so that the device path read next cannot be cut off in the
    // middle.
    QVERIFY(QTest::qWaitFor([&sim] { return sim.canReadLine(); }, ConditionBoundMs));
    const QString device = QString::fromUtf8(sim.readLine()).trimmed();
    // Does by hand what systemd does with the command line. The options go in before the split, so
    // several of them would become several arguments, as with an unbraced variable in a unit. With
    // device /dev/pts/3, "--port %f " becomes the two words --port and /dev/pts/3.
    QStringList words = QString(command)
                            .replace(QLatin1String("%f"), device)
                            .replace(QLatin1String("$LUMIDEX_CAPTURE_OPTIONS"), options)
                            .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    // Otherwise the folder settings of the account running the test could name another pictures
    // folder than the one below the temporary home.
    env.remove(QStringLiteral("XDG_CONFIG_HOME"));
    // Declared after the home directory and therefore destroyed before it: on an early return the
    // program is ended before its folder is removed.
    QProcess capture;
    capture.setProcessEnvironment(env);
    // start() takes the list by reference, so it sees the list without the program name whichever
    // argument is evaluated first.
    capture.start(words.takeFirst(), words);
    QVERIFY(capture.waitForStarted(ConditionBoundMs));
    const QDir pictures(home.filePath(QStringLiteral("Pictures")));
    // A folder that does not exist yet lists as empty, so the wait covers its making as well as
    // the first picture.
    QVERIFY2(
        QTest::qWaitFor([&] { return !pictures.entryList({QStringLiteral("*.BMP")}).isEmpty(); }, ConditionBoundMs),
        qPrintable(QString::fromUtf8(capture.readAllStandardError())));
    capture.terminate();
    QVERIFY(capture.waitForFinished(ConditionBoundMs));
    // A process that SIGTERM kills outright is reported as crashed, so a normal exit shows that
    // the program handled the signal.
    QCOMPARE(capture.exitStatus(), QProcess::NormalExit);
    QCOMPARE(capture.exitCode(), 0);
    const QStringList saved = pictures.entryList(QDir::Files);
    // Listed without a name filter, so a leftover working file beside the picture would fail here.
    QCOMPARE(saved.size(), 1);
    // 240 rows of 960 bytes make 230400, and the 54 bytes of BMP headers bring it to 230454.
    // Measured after the program has ended, when nothing is still being written.
    QCOMPARE(QFileInfo(pictures.filePath(saved.first())).size(), 230454);
}

void TestPackage::debianPackage()
{
    if (!tool("dpkg-deb") || !tool("dpkg-shlibdeps") || !tool("fakeroot"))
        CANNOT_RUN("needs dpkg-dev and fakeroot (./test.sh installs them)");
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    // The -B folder keeps the package and the packing work out of the build tree.
    const Run pack = run(QStringLiteral(LUMIDEX_CPACK),
                         {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                          QStringLiteral(LUMIDEX_BIN_DIR "/CPackConfig.cmake"), QStringLiteral("-B"), temp.path()});
    QVERIFY2(pack.exitCode == 0, qPrintable(pack.out + pack.err));
    // The underscore ends the package name, so a package called lumidex-dbgsym would not be
    // counted.
    const QStringList debs = QDir(temp.path()).entryList({QStringLiteral("lumidex_*.deb")});
    QCOMPARE(debs.size(), 1);
    const QString deb = temp.filePath(debs.first());

    // The libraries come from the binaries.
    const Run depends = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), deb, QStringLiteral("Depends")});
    // Matched as parts of the text, so version bounds and name endings such as t64 do no harm. If
    // the tool fails, its output lacks the names and this fails too.
    QVERIFY2(depends.out.contains(QLatin1String("libqt6core6"))
                 && depends.out.contains(QLatin1String("libqt6serialport6"))
                 && depends.out.contains(QLatin1String("libc6")),
             qPrintable(depends.out));

    const QString unpacked = temp.filePath(QStringLiteral("root"));
    // -x only unpacks the files: nothing is installed, no package script runs and no root rights
    // are needed.
    QCOMPARE(run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), deb, unpacked}).exitCode, 0);
    QDirIterator it(unpacked, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        // The leading folder is cut off because QTemporaryDir by default names its directory after
        // the running application, and a "tst_" there would match for every file.
        const QString file = it.next().mid(unpacked.size());
        QVERIFY2(!file.contains(QLatin1String("tst_")) && !file.contains(QLatin1String("bench"))
                     && !file.contains(QLatin1String("fuzz")),
                 qPrintable(file));
    }
    // Both sides are yes or no: the package holds the desktop entry exactly when the window
    // program was built.
    QCOMPARE(QFile::exists(unpacked + QStringLiteral("/usr/share/applications/") + AppId + QStringLiteral(".desktop")),
             QFile::exists(binary(QStringLiteral("lumidex"))));
    QVERIFY(QFile::exists(unpacked + QStringLiteral("/usr/share/man/man1/lumidex-capture.1.gz")));
    QVERIFY(QFile::exists(unpacked + QStringLiteral("/usr/lib/systemd/user/lumidex-capture@.service")));

    // As Debian would take it: lintian finds no error and no warning, and of its remarks none
    // about sections left in the binaries, nor, where the build is hardened, about hardening
    // (the sanitizer build is not). Without lintian the rest is checked, and the test then
    // cannot pass.
    const bool linted = tool("lintian");
    if (linted) {
        const Run lint =
            run(QStringLiteral("lintian"), {QStringLiteral("--pedantic"), QStringLiteral("--display-info"), deb});
        QStringList faults;
        for (const QString &line : lint.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            // Lintian starts each finding with a letter for its severity. The space before
            // "hardening-" ties the match to the beginning of a tag name. Other remarks of the
            // lower grades are let through.
            if (line.startsWith(QLatin1String("E: ")) || line.startsWith(QLatin1String("W: "))
                || (LUMIDEX_HARDENED && line.contains(QLatin1String(" hardening-")))
                || line.contains(QLatin1String("unneeded-section")))
                faults << line;
        }
        QVERIFY2(lint.exitCode == 0 && faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n')) + lint.err));
    }

    // The packaged lumidex-capture on a recording, in English from the packaged translation.
    const QString recording = temp.filePath(QStringLiteral("one.rec"));
    // The recording comes from the simulator in the build tree; only the capture program below is
    // taken from the package.
    QCOMPARE(run(binary(QStringLiteral("lumidex-sim")), {QStringLiteral("--output"), recording}).exitCode, 0);
    const QString out = temp.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // LC_ALL overrides the other locale variables and LANGUAGE names the preferred translation, so
    // the language settings of the account running the test do not alter the output checked below.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("en_GB.UTF-8"));
    env.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
    const Run capture = run(unpacked + QStringLiteral("/usr/bin/lumidex-capture"),
                            {QStringLiteral("--input"), recording, QStringLiteral("--dir"), out}, env);
    QCOMPARE(capture.exitCode, 0);
    const QStringList saved = QDir(out).entryList({QStringLiteral("*.BMP")});
    QCOMPARE(saved.size(), 1);
    QCOMPARE(QFileInfo(QDir(out).filePath(saved.first())).size(), 230454);
    // The line breaks demand a line of its own, with at least one line before it.
    QVERIFY2(capture.out.contains(QLatin1String("\nreception complete\n")), qPrintable(capture.out));
    // Left to the end so that a missing lintian does not keep the other checks from running.
    if (!linted)
        CANNOT_RUN("needs lintian to check the package (./test.sh installs it)");
}

// Runs the tests under a QCoreApplication, so the test program itself needs no display; QImage
// works without a GUI application.
QTEST_GUILESS_MAIN(TestPackage)
#include "tst_package.moc"
