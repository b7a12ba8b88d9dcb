// SPDX-License-Identifier: MIT
// What opening the window's save-file dialog costs: the process's resident memory before it
// opens and 3 s after, the CPU time it takes in those 3 s and from 1 s to 3 s after it opened
// (none once it is idle), the time from the click until it shows and the longest time the
// window's loop was held in the first second. One line:
// "before_mib after_mib cpu_3s cpu_after_1s shown_ms longest_stall_ms".
// Run it in the folder to measure (the dialog starts in the working folder); bench/run makes
// that a folder inside a busy temporary folder.
#include "processreadings.h"

#include "settings/settings.h"
#include "ui/mainunit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Manual saving, from a settings file of the bench's own.
    QTemporaryDir settingsFolder;
    const QString settingsPath = settingsFolder.filePath(QStringLiteral("LUMIDEX.INI"));
    SettingsValues settings;
    settings.AutoSave = false;
    if (SettingsFile(settingsPath).SaveSettings(settings))
        return 1;
    TMainForm window(QFile::encodeName(settingsPath));
    window.show();
    double before = 0;
    double cpuAtOpen = 0;
    double cpuAt1 = 0;
    qint64 shownAt = -1;
    qint64 longestStall = 0;
    QElapsedTimer sinceClick;
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setInterval(2);
    QObject::connect(&ticker, &QTimer::timeout, &window, [&] {
        longestStall = std::max(longestStall, sinceTick.restart());
        if (shownAt < 0 && QApplication::activeModalWidget() && QApplication::activeModalWidget()->isVisible())
            shownAt = sinceClick.elapsed();
    });
    QTimer::singleShot(1000, &window, [&] {
        before = residentMiB();
        cpuAtOpen = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        ticker.start();
        sinceTick.start();
        sinceClick.start();
        // The ticker runs through the first second only, so that the idle figure is the dialog's.
        QTimer::singleShot(1000, &window, [&] {
            ticker.stop();
            cpuAt1 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        });
        QTimer::singleShot(3000, &window, [&] {
            const double after = residentMiB();
            const double cpuAt3 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
            std::printf("%.1f %.1f %.3f %.3f %lld %lld\n", before, after, cpuAt3 - cpuAtOpen, cpuAt3 - cpuAt1,
                        static_cast<long long>(shownAt), static_cast<long long>(longestStall));
            std::fflush(stdout);
            if (QWidget *dialog = QApplication::activeModalWidget())
                dialog->close();
            QTimer::singleShot(0, &app, &QApplication::quit);
        });
        // The Save button is enabled only once a picture is there; the dialog is the same.
        window.findChild<QPushButton *>(QStringLiteral("GSaveBtn"))->setEnabled(true);
        window.GSaveBtnClick();
    });
    return app.exec();
}
