// SPDX-License-Identifier: MIT
// The status panel's parts side by side: the designed text is never covered, no two parts
// overlap or run together, a note gives way (shortened, whole in its tooltip and accessible
// description), and a failure's folder keeps its last part visible.
#include "ui/statuspanel.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

class TestStatusPanel : public QObject
{
    Q_OBJECT

private slots:
    void partsApart_data();
    void partsApart();
};

void TestStatusPanel::partsApart_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("saved");
    QTest::addColumn<QString>("failureFolder");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("progress");

    const QString longNote = QStringLiteral("no USB adapter found: plug it in, or use Assign device… (Menu key)");
    QTest::newRow("waiting, long note") << "受信待ち" << QString() << QString() << longNote << QString();
    QTest::newRow("waiting (en), long note") << "waiting" << QString() << QString() << longNote << QString();
    QTest::newRow("saved name before the note")
        << "受信待ち"
        << "/home/kim/Pictures/71324567.BMP" << QString() << QStringLiteral("device used: FT232R USB UART (ttyUSB0)")
        << QString();
    QTest::newRow("summary, saved name, note, progress")
        << "153612 = 1:2:3:4:5:6:7:8"
        << "/home/kim/Pictures/71324567.BMP" << QString() << longNote << "120/240";
    QTest::newRow("failure in a long folder")
        << "save error!!-1" << QString() << "/media/kim/a-very-long-name-of-a-stick/pictures/from-the-device/"
        << longNote << QString();
}

void TestStatusPanel::partsApart()
{
    QFETCH(QString, status);
    QFETCH(QString, saved);
    QFETCH(QString, failureFolder);
    QFETCH(QString, note);
    QFETCH(QString, progress);

    QWidget window;
    window.resize(456, 24);
    StatusPanel panel(&window);
    panel.setGeometry(0, 0, 456, 20);
    panel.setIndent(4);
    auto *progressLabel = new QLabel(&panel);
    progressLabel->setGeometry(254, 2, 198, 16);
    panel.setProgressLabel(progressLabel);
    window.show();

    panel.setStatusText(status);
    if (!saved.isEmpty())
        panel.setLastSaved(saved);
    if (!failureFolder.isEmpty())
        panel.setSaveFailure(status, QStringLiteral("No such file or directory"), failureFolder,
                             QStringLiteral("Ctrl+S: save by hand"));
    panel.showNote(note);
    if (!progress.isEmpty())
        panel.showProgress(progress, progress);

    const QFontMetrics metrics(panel.font());
    const int textEnd = panel.contentsRect().left() + panel.indent() + metrics.horizontalAdvance(status);
    QVERIFY(textEnd < panel.width());
    auto *message = panel.findChild<QLabel *>(QStringLiteral("messageLabel"));
    auto *noteLabel = panel.findChild<QLabel *>(QStringLiteral("noteLabel"));
    QList<QLabel *> shown;
    for (QLabel *part : {message, noteLabel, progressLabel}) {
        if (part->isVisible())
            shown << part;
    }
    // Left to right, each clear of the status text and of the one before it by a gap.
    int end = textEnd;
    for (QLabel *part : std::as_const(shown)) {
        QVERIFY2(part->x() > end, qPrintable(part->objectName()));
        QVERIFY(part->geometry().right() < panel.width());
        end = part->geometry().right();
    }
    // What is shown of a part fits it.
    for (QLabel *part : std::as_const(shown))
        QVERIFY2(QFontMetrics(part->font()).horizontalAdvance(part->text()) <= part->width(),
                 qPrintable(part->objectName()));
    // The saved name, ranked above the note, is whole.
    if (!saved.isEmpty())
        QCOMPARE(message->text(), QStringLiteral("saved 71324567.BMP"));
    if (!failureFolder.isEmpty())
        QVERIFY2(message->text().contains(QLatin1String("from-the-device/")), qPrintable(message->text()));
    // The note, shown or not, is whole for a screen reader and in its tooltip.
    QCOMPARE(noteLabel->accessibleDescription(), note);
    QCOMPARE(noteLabel->toolTip(), note);
}

QTEST_MAIN(TestStatusPanel)
#include "tst_statuspanel.moc"
