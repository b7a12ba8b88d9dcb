// SPDX-License-Identifier: MIT
#include "savereport.h"

#include "desktopnotifier.h"
#include "pictureactions.h"
#include "statuspanel.h"

#include "picture/bitmapfile.h"
#include "picture/savelocation.h"
#include "reception/statustexts.h"

#include <QFileInfo>

#include <cstdio>

// Only references are kept, so the panel, notifier, actions and folder must all outlive this
// object.
SaveReport::SaveReport(StatusPanel &panel, DesktopNotifier &notifier, PictureActions &actions,
                       const SaveLocation &folder)
    : m_panel(panel)
    , m_notifier(notifier)
    , m_actions(actions)
    , m_folder(folder)
{
}

void SaveReport::saved(const QString &path, const QImage &picture)
{
    // The old failure has to go first: StatusPanel::message() puts a failure before the last saved
    // file, so with one still set the announcement below would tell of that failure instead of
    // this save.
    m_panel.clearSaveFailure();
    m_panel.setLastSaved(m_folder.shownPath(path));
    m_panel.announce(StatusTexts::shown(StatusTexts::CompleteText) + QStringLiteral(" — ") + m_panel.message());
    // Other programs get the file's real name, not the descriptor it was saved through.
    const QByteArray file = m_folder.shownBytes(path);
    m_actions.pictureSaved(file, picture);
    m_notifier.pictureSaved(file, picture);
}

void SaveReport::notSaved(const SaveResult &result, const QImage &picture, bool byHand)
{
    // Without a reason from the system the notification falls back on the failure's own text.
    const QString reason = result.reason().isEmpty() ? StatusTexts::shown(result.failure().text()) : result.reason();
    m_notifier.pictureNotSaved(reason, m_folder.shownPath(result.path), picture);
    failed(result, byHand);
}

void SaveReport::failed(const SaveResult &result, bool byHand)
{
    const QString failure = result.failure().text();
    const QString systemReason = result.reason();
    const QString shown = m_folder.shownPath(result.path);
    // The panel relies on the trailing slash when it shortens the folder: "/home/a/p.bmp" gives
    // "/home/a/", whose last two "/" fields make "a/", the folder's own name.
    const QString folder = QFileInfo(shown).path() + QLatin1Char('/');
    const QString reason = systemReason.isEmpty() ? tr("the file could not be written") : systemReason;
    m_panel.setSaveFailure(StatusTexts::shown(failure), reason, folder,
                           byHand ? tr("Ctrl+S: save by hand") : QString());
    // Comes after setSaveFailure(), because message() is composed from what that call stored; the
    // hint is not part of it.
    m_panel.announce(m_panel.message());
    // The file it concerns, and what the system said of it.
    const QString why = systemReason.isEmpty() ? failure : failure + QStringLiteral(": ") + systemReason;
    // Both values go in through one arg() call, so a "%2" within a file name is not taken for a
    // place to fill.
    const QByteArray line = tr("lumidex: %1 not saved: %2\n").arg(shown, why).toLocal8Bit();
    std::fputs(line.constData(), stderr);
}

void SaveReport::abandoned(const QStringList &paths)
{
    for (const QString &path : paths) {
        const QByteArray line = tr("lumidex: %1 not saved: the program ended while it was being written\n")
                                    .arg(m_folder.shownPath(path))
                                    .toLocal8Bit();
        std::fputs(line.constData(), stderr);
    }
}
