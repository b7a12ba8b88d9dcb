// SPDX-License-Identifier: MIT
// Tests of the window's save folder: which bytes its text names, the text saves are made
// under for a folder whose name is not UTF-8, how a saved file is named back to the user, and
// the path limit.
#include "picture/savelocation.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

class TestSaveLocation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void bytes_data();
    void bytes();
    void folderNotUtf8();
    void pathLimit_data();
    void pathLimit();
};

void TestSaveLocation::bytes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray loaded("/media/caf\xE9/");
    QTest::newRow("the loaded bytes while the text is the one they were shown as")
        << QFile::decodeName(loaded) << loaded;
    QTest::newRow("the text's own bytes once it changed")
        << QStringLiteral("/media/café/") << QByteArray("/media/caf\xC3\xA9/");
    QTest::newRow("a leading ~/ is the home folder")
        << QStringLiteral("~/shots/") << QByteArray(QFile::encodeName(QDir::homePath()) + "/shots/");
    QTest::newRow("empty stays empty") << QString() << QByteArray();
}

void TestSaveLocation::bytes()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, expected);
    SaveLocation location;
    const QByteArray loaded("/media/caf\xE9/");
    location.setLoaded(loaded, QFile::decodeName(loaded));
    location.setText(text);
    QCOMPARE(location.bytes(), expected);
}

void TestSaveLocation::folderNotUtf8()
{
    QTemporaryDir temporary;
    QVERIFY(temporary.isValid());
    const QByteArray folder = QFile::encodeName(temporary.path()) + "/caf\xE9/";
    QCOMPARE(::mkdir(folder.constData(), 0700), 0);
    // QTemporaryDir cannot name what is in it by text.
    const auto cleanup = qScopeGuard([&] {
        ::unlink((folder + "00000001.BMP").constData());
        ::rmdir(folder.constData());
    });
    SaveLocation location;
    location.setLoaded(folder, QFile::decodeName(folder));
    location.setText(QFile::decodeName(folder));

    // Named through its descriptor, so that a file made under the text lands in the folder.
    const QString text = location.textForSave();
    QVERIFY2(text.startsWith(QLatin1String("/proc/self/fd/")), qPrintable(text));
    QFile file(text + QStringLiteral("00000001.BMP"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QCOMPARE(::access((folder + "00000001.BMP").constData(), F_OK), 0);
    QCOMPARE(location.shownBytes(file.fileName()), folder + "00000001.BMP");
    // Looked up again, it keeps its text: saves still under way find the folder.
    QCOMPARE(location.textForSave(), text);
}

void TestSaveLocation::pathLimit_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("fits");
    // With the longest automatic name (19 bytes) and the terminating zero.
    QTest::newRow("the longest that fits") << PathLimitBytes - 20 << true;
    QTest::newRow("one byte more") << PathLimitBytes - 19 << false;
}

void TestSaveLocation::pathLimit()
{
    QFETCH(int, length);
    QFETCH(bool, fits);
    SaveLocation location;
    location.setText(QLatin1Char('/') + QString(length - 2, QLatin1Char('a')) + QLatin1Char('/'));
    QCOMPARE(location.bytes().size(), length);
    QCOMPARE(location.fits(), fits);
}

QTEST_GUILESS_MAIN(TestSaveLocation)
#include "tst_savelocation.moc"
