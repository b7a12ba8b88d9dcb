// SPDX-License-Identifier: MIT
// A drive chooser for the save-folder dialog: "/" and the mounted volumes that pictures can
// be saved on. It shows the volume that holds a folder, and tells when the user picks one.
#pragma once

#include <QComboBox>

class DriveComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit DriveComboBox(QWidget *parent = nullptr);

    // "/" first, then the roots of writable, disk-backed volumes.
    [[nodiscard]] static QStringList driveRoots();
    // Selects the volume on which `folder` lies (the longest root that contains it).
    void showDriveOf(const QString &folder);
    [[nodiscard]] QString drive() const { return currentText(); }

signals:
    // The user picked a volume.
    void driveChosen(const QString &root);
};
