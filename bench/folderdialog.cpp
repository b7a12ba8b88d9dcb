// SPDX-License-Identifier: MIT
// What opening the save-folder dialog on a folder costs the window: the longest time the
// window's loop is held from the click on the folder button until the folder list holds every
// sub-folder, the main thread's CPU time over that, the time until the dialog shows and until
// the list is full, and the process's resident memory before and 1 s after. One line:
// "before_mib after_mib main_cpu_s longest_stall_ms shown_ms filled_ms".
// Usage: bench_folderdialog FOLDER SUBFOLDERS
#include "processreadings.h"

#include "settings/settings.h"
#include "ui/mainunit.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_folderdialog FOLDER SUBFOLDERS\n");
        return 2;
    }
    const QString folder = QDir(QFile::decodeName(argv[1])).absolutePath();
    const int subFolders = QByteArray(argv[2]).toInt();
    // The list shows the folder's ancestors, then its sub-folders.
    const int expectedRows = int(folder.count(QLatin1Char('/'))) + (folder == QStringLiteral("/") ? 0 : 1) + subFolders;

    QTemporaryDir settingsFolder;
    const QString settingsPath = settingsFolder.filePath(QStringLiteral("LUMIDEX.INI"));
    SettingsValues settings;
    settings.AutoSave = true;
    settings.SaveDir = folder + QLatin1Char('/');
    if (SettingsFile(settingsPath).SaveSettings(settings))
        return 1;
    TMainForm window(QFile::encodeName(settingsPath));
    window.show();

    double before = 0;
    double cpuAtClick = 0;
    double cpuAtFilled = 0;
    qint64 longestStall = 0;
    qint64 shownAt = -1;
    qint64 filledAt = -1;
    QElapsedTimer sinceClick;
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setInterval(2);
    QObject::connect(&ticker, &QTimer::timeout, &window, [&] {
        longestStall = std::max(longestStall, sinceTick.restart());
        auto *dialog = QApplication::activeModalWidget();
        if (!dialog)
            return;
        if (shownAt < 0 && dialog->isVisible())
            shownAt = sinceClick.elapsed();
        auto *list = dialog->findChild<QAbstractItemView *>(QStringLiteral("DirectoryListBox1"));
        if (filledAt < 0 && list && list->model()->rowCount() >= expectedRows) {
            filledAt = sinceClick.elapsed();
            cpuAtFilled = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
            ticker.stop();
            QTimer::singleShot(1000, dialog, [&, dialog] {
                std::printf("%.1f %.1f %.3f %lld %lld %lld\n", before, residentMiB(), cpuAtFilled - cpuAtClick,
                            static_cast<long long>(longestStall), static_cast<long long>(shownAt),
                            static_cast<long long>(filledAt));
                std::fflush(stdout);
                dialog->close();
                QTimer::singleShot(0, &app, &QApplication::quit);
            });
        }
    });
    QTimer::singleShot(1000, &window, [&] {
        before = residentMiB();
        ticker.start();
        sinceTick.start();
        sinceClick.start();
        cpuAtClick = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        // As a click on the folder button does; the dialog runs its own loop.
        window.SetDlgBtnClick();
    });
    QTimer::singleShot(120000, &app, [] {
        std::fprintf(stderr, "the folder list was not filled within 120 s\n");
        std::exit(1);
    });
    return app.exec();
}
