// SPDX-License-Identifier: MIT
// What the user can do with finished pictures from the picture view: its context menu (open
// the folder or the file, copy the path or the picture, the pictures saved in this run) and
// dragging the picture out. It keeps the last completed picture and what was saved.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>

class QMenu;
class QMimeData;
class QWidget;

class PictureActions : public QObject
{
    Q_OBJECT

public:
    static constexpr int RecentCount = 10;

    explicit PictureActions(QObject *parent = nullptr);

    // The view whose right-click, Menu key, Shift+F10 and drags these serve.
    void attachTo(QWidget *view);

    // A picture is complete; until it is saved, it is dragged as image data alone.
    void pictureCompleted(const QImage &picture);
    // `picture` was saved to `path` (the file system's own bytes, which need not be UTF-8): it
    // is the last saved picture and heads the recent list.
    void pictureSaved(const QByteArray &path, const QImage &picture);

    // The menu as it stands now; the caller shows it. Entries with nothing to act on are
    // disabled.
    [[nodiscard]] QMenu *makeMenu(QWidget *parent) const;
    // What a drag of the view carries; nullptr before any picture completed.
    [[nodiscard]] QMimeData *dragData() const;
    // Puts the last completed picture on the clipboard (the menu's entry, Ctrl+C); nothing
    // before the first.
    void copyPicture() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Saved
    {
        QByteArray path;
        QDateTime time;
    };

    void showMenu(QPoint at, bool fromKeyboard);
    void startDrag();

    QPointer<QWidget> m_view;
    QImage m_lastPicture;
    // Where m_lastPicture was saved; empty while it is not.
    QByteArray m_lastPicturePath;
    // Newest first.
    QList<Saved> m_recent;
    QPoint m_pressAt;
    bool m_pressed = false;
};
