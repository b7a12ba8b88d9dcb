// SPDX-License-Identifier: MIT
#include "drivecombobox.h"

#include <QFileInfo>
#include <QStorageInfo>

// Fills the box once with the usable mount points and links it to a folder in both directions. A
// pick by the user emits driveChosen, while showDriveOf() only moves the selection: activated is
// not raised by code, so the two cannot set each other off.
DriveComboBox::DriveComboBox(QWidget *parent)
    : QComboBox(parent)
{
    addItems(driveRoots());
    connect(this, &QComboBox::activated, this, [this](int index) { emit driveChosen(itemText(index)); });
}

QStringList DriveComboBox::driveRoots()
{
    QStringList roots{QStringLiteral("/")};
    const QList<QStorageInfo> volumes = QStorageInfo::mountedVolumes();
    for (const QStorageInfo &volume : volumes) {
        const QString root = volume.rootPath();
        const QByteArray type = volume.fileSystemType();
        // Memory-backed and read-only mounts (snap images, recovery media) hold no pictures.
        const bool memoryBacked = type == "tmpfs" || type == "devtmpfs" || type == "ramfs";
        if (!volume.isValid() || !volume.isReady() || volume.isReadOnly() || memoryBacked)
            continue;
        // A mount point can be a single file, and one root can be listed twice.
        if (!QFileInfo(root).isDir() || roots.contains(root))
            continue;
        roots.append(root);
    }
    return roots;
}

void DriveComboBox::showDriveOf(const QString &folder)
{
    int best = -1;
    qsizetype bestLength = -1;
    for (int i = 0; i < count(); ++i) {
        const QString root = itemText(i);
        // The added slash keeps /mnt/a from claiming /mnt/ab.
        const bool holds = root == QLatin1String("/") || folder == root || folder.startsWith(root + QLatin1Char('/'));
        // For /home/u, /home (5) beats / (1).
        if (holds && root.size() > bestLength) {
            best = i;
            bestLength = root.size();
        }
    }
    setCurrentIndex(best);
}
