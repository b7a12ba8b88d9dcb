// SPDX-License-Identifier: MIT
// The installed product: each program's --version and --help beside its manual page, the
// files `cmake --install` puts down checked by the desktop's own validators, and the Debian
// package, unpacked, running lumidex-capture on a recording with the package's translations.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString AppId = QStringLiteral("io.github.lumidex.Lumidex");

QString binary(const QString &name)
{
    return QStringLiteral(LUMIDEX_BIN_DIR "/bin/") + name;
}

struct Run
{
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
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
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
    QRegularExpressionMatchIterator it =
        QRegularExpression(QStringLiteral("(?:^|[\\s,\\[(|])--([a-z][a-z-]*)")).globalMatch(text);
    while (it.hasNext())
        options.insert(it.next().captured(1));
    return options;
}

// The options a manual page describes: the heading line of each item of OPTIONS.
QSet<QString> manualOptions(const QString &page)
{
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
        heading = inOptions && line == QLatin1String(".TP");
    }
    return longOptions(headings);
}

bool tool(const char *name)
{
    return !QStandardPaths::findExecutable(QLatin1String(name)).isEmpty();
}

} // namespace

class TestPackage : public QObject
{
    Q_OBJECT

private slots:
    void version_data();
    void version();
    void manualFollowsHelp_data();
    void manualFollowsHelp();
    void installedFiles();
    void debianPackage();
};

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
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    const Run result = run(binary(program), {QStringLiteral("--version")}, env);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out, program + QStringLiteral(" " LUMIDEX_VERSION "\n"));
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
    QFile page(QStringLiteral(LUMIDEX_SOURCE_DIR "/man/%1.1.in").arg(program));
    QVERIFY(page.open(QIODevice::ReadOnly));
    const QSet<QString> documented = manualOptions(QString::fromUtf8(page.readAll()));
    const QSet<QString> offered = longOptions(help.out);
    QVERIFY(offered.contains(QStringLiteral("version")));
    QCOMPARE(documented, offered);
}

void TestPackage::installedFiles()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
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
    installedPrograms.sort();
    QStringList expectedPrograms = programs;
    expectedPrograms.sort();
    QCOMPARE(installedPrograms, expectedPrograms);

    const QString desktop = usr.filePath(QStringLiteral("share/applications/") + AppId + QStringLiteral(".desktop"));
    const QString metainfo = usr.filePath(QStringLiteral("share/metainfo/") + AppId + QStringLiteral(".metainfo.xml"));
    QStringList files = {
        desktop, metainfo,
        usr.filePath(QStringLiteral("share/icons/hicolor/scalable/apps/") + AppId + QStringLiteral(".svg")),
        usr.filePath(QStringLiteral("share/lumidex/translations/lumidex_en.qm")),
        usr.filePath(QStringLiteral("share/lumidex/translations/lumidex_ja.qm"))};
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        files << usr.filePath(QStringLiteral("share/icons/hicolor/%1x%1/apps/").arg(size) + AppId
                              + QStringLiteral(".png"));
    QStringList pages;
    for (const QString &program :
         {QStringLiteral("lumidex"), QStringLiteral("lumidex-capture"), QStringLiteral("lumidex-sim")})
        pages << usr.filePath(QStringLiteral("share/man/man1/") + program + QStringLiteral(".1"));
    for (const QString &file : files + pages)
        QVERIFY2(QFileInfo(file).size() > 0, qPrintable(file));
    QImage icon(usr.filePath(QStringLiteral("share/icons/hicolor/48x48/apps/") + AppId + QStringLiteral(".png")));
    QCOMPARE(icon.size(), QSize(48, 48));

    QFile entry(desktop);
    QVERIFY(entry.open(QIODevice::ReadOnly));
    QVERIFY(entry.readAll().contains("\nExec=lumidex\n"));
    QFile meta(metainfo);
    QVERIFY(meta.open(QIODevice::ReadOnly));
    QVERIFY(meta.readAll().contains("<release version=\"" LUMIDEX_VERSION "\""));

    if (!tool("desktop-file-validate") || !tool("appstreamcli") || !tool("groff"))
        QSKIP("needs desktop-file-utils, appstream and groff-base (./test.sh installs them)");
    const Run entryCheck = run(QStringLiteral("desktop-file-validate"), {desktop});
    QVERIFY2(entryCheck.exitCode == 0 && entryCheck.out.isEmpty(), qPrintable(entryCheck.out));
    const Run metaCheck =
        run(QStringLiteral("appstreamcli"), {QStringLiteral("validate"), QStringLiteral("--no-net"), metainfo});
    QVERIFY2(metaCheck.exitCode == 0, qPrintable(metaCheck.out + metaCheck.err));
    for (const QString &page : pages) {
        const Run pageCheck =
            run(QStringLiteral("groff"), {QStringLiteral("-man"), QStringLiteral("-ww"), QStringLiteral("-z"), page});
        QVERIFY2(pageCheck.exitCode == 0 && pageCheck.err.isEmpty(),
                 qPrintable(page + QLatin1Char('\n') + pageCheck.err));
    }
}

void TestPackage::debianPackage()
{
    if (!tool("dpkg-deb") || !tool("dpkg-shlibdeps") || !tool("fakeroot"))
        QSKIP("needs dpkg-dev and fakeroot (./test.sh installs them)");
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const Run pack = run(QStringLiteral(LUMIDEX_CPACK),
                         {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                          QStringLiteral(LUMIDEX_BIN_DIR "/CPackConfig.cmake"), QStringLiteral("-B"), temp.path()});
    QVERIFY2(pack.exitCode == 0, qPrintable(pack.out + pack.err));
    const QStringList debs = QDir(temp.path()).entryList({QStringLiteral("lumidex_*.deb")});
    QCOMPARE(debs.size(), 1);
    const QString deb = temp.filePath(debs.first());

    // The libraries come from the binaries.
    const Run depends = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), deb, QStringLiteral("Depends")});
    QVERIFY2(depends.out.contains(QLatin1String("libqt6core6"))
                 && depends.out.contains(QLatin1String("libqt6serialport6"))
                 && depends.out.contains(QLatin1String("libc6")),
             qPrintable(depends.out));

    const QString unpacked = temp.filePath(QStringLiteral("root"));
    QCOMPARE(run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), deb, unpacked}).exitCode, 0);
    QDirIterator it(unpacked, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next().mid(unpacked.size());
        QVERIFY2(!file.contains(QLatin1String("tst_")) && !file.contains(QLatin1String("bench"))
                     && !file.contains(QLatin1String("fuzz")),
                 qPrintable(file));
    }
    QVERIFY(QFile::exists(unpacked + QStringLiteral("/usr/share/applications/") + AppId + QStringLiteral(".desktop")));
    QVERIFY(QFile::exists(unpacked + QStringLiteral("/usr/share/man/man1/lumidex-capture.1")));

    // The packaged lumidex-capture on a recording, in English from the packaged translation.
    const QString recording = temp.filePath(QStringLiteral("one.rec"));
    QCOMPARE(run(binary(QStringLiteral("lumidex-sim")), {QStringLiteral("--output"), recording}).exitCode, 0);
    const QString out = temp.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("en_GB.UTF-8"));
    env.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
    const Run capture = run(unpacked + QStringLiteral("/usr/bin/lumidex-capture"),
                            {QStringLiteral("--input"), recording, QStringLiteral("--dir"), out}, env);
    QCOMPARE(capture.exitCode, 0);
    const QStringList saved = QDir(out).entryList({QStringLiteral("*.BMP")});
    QCOMPARE(saved.size(), 1);
    QCOMPARE(QFileInfo(QDir(out).filePath(saved.first())).size(), 230454);
    QVERIFY2(capture.out.contains(QLatin1String("\nreception complete\n")), qPrintable(capture.out));
}

QTEST_GUILESS_MAIN(TestPackage)
#include "tst_package.moc"
