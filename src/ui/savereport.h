// SPDX-License-Identifier: MIT
// What became of a picture's save, automatic or by hand, told where each reader looks: the
// status panel and a screen reader, the desktop's notifications, the programs the picture is
// offered to, and standard error for a program started from a terminal. Paths are given as
// the user names them, not as the descriptor a folder was saved through.
#pragma once

#include <QCoreApplication>
#include <QImage>
#include <QStringList>

class DesktopNotifier;
class PictureActions;
class SaveLocation;
class StatusPanel;
struct SaveResult;

class SaveReport
{
    Q_DECLARE_TR_FUNCTIONS(SaveReport)

public:
    SaveReport(StatusPanel &panel, DesktopNotifier &notifier, PictureActions &actions, const SaveLocation &folder);

    // `picture`, saved under `path`.
    void saved(const QString &path, const QImage &picture);
    // An automatic save of `picture` that failed; `byHand`: Save can still save it.
    void notSaved(const SaveResult &result, const QImage &picture, bool byHand);
    // A failed save in the panel, for a screen reader and on standard error.
    void failed(const SaveResult &result, bool byHand);
    // The saves given up at a forced end, on standard error.
    void abandoned(const QStringList &paths);

private:
    StatusPanel &m_panel;
    DesktopNotifier &m_notifier;
    PictureActions &m_actions;
    const SaveLocation &m_folder;
};
