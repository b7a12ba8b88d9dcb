// SPDX-License-Identifier: MIT
// The save-folder dialog: the user picks the folder that pictures are saved in, by volume and
// by directory tree. One instance lives for the whole run and every opening reuses it, so the
// list keeps its folder from one opening to the next.
#pragma once

#include <QDialog>
#include <QHash>
#include <QString>

#include <memory>

class Announcer;

namespace Ui {
class TSettingDlg;
}

class TSettingDlg : public QDialog
{
    Q_OBJECT

public:
    explicit TSettingDlg(QWidget *parent = nullptr);
    // The list starts in `startFolder` (the working folder when the program started) or, where
    // that is gone, in the home folder.
    explicit TSettingDlg(const QString &startFolder, QWidget *parent = nullptr);
    ~TSettingDlg() override;

    // Handed in by the caller before opening; on OK the chosen folder.
    QString SaveDirPath;

    void TabSetClick();
    void OKBtnClick();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate();
    void FormShow();
    void folderChanged(const QString &folder);
    void driveChosen(const QString &root);

    std::unique_ptr<Ui::TSettingDlg> m_ui;
    // The folder last shown on each volume, where choosing that volume again leads.
    QHash<QString, QString> m_folderOnDrive;
    Announcer *m_announcer = nullptr;
};
