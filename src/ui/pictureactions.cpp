// SPDX-License-Identifier: MIT
#include "pictureactions.h"

#include "desktopfiles.h"

#include "picture/savepaths.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QDrag>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWidget>

#include <algorithm>

namespace {
constexpr int DragPixmapWidth = 160;

// The path as text, for those who paste text. A name that is not UTF-8 goes as its own bytes,
// which no QString holds, with its exact URI beside it.
void copyPath(const QByteArray &path)
{
    const QString text = QFile::decodeName(path);
    if (QFile::encodeName(text) == path) {
        QGuiApplication::clipboard()->setText(QDir::toNativeSeparators(text));
        return;
    }
    auto *data = new QMimeData;
    data->setData(QStringLiteral("text/plain"), path);
    data->setUrls({fileUrl(path)});
    QGuiApplication::clipboard()->setMimeData(data);
}
} // namespace

PictureActions::PictureActions(QObject *parent)
    : QObject(parent)
{
}

// Must run before a menu or a drag can start, since showMenu() and startDrag() use m_view without
// a check. The filter also tells the view's events from a menu's by comparing with m_view.
void PictureActions::attachTo(QWidget *view)
{
    m_view = view;
    view->installEventFilter(this);
}

void PictureActions::pictureCompleted(const QImage &picture)
{
    m_lastPicture = picture;
    // Without this, dragData() would pair the new picture with the file of the one before.
    // m_recent stays as it is, so the menu can still open the earlier file.
    m_lastPicturePath.clear();
}

void PictureActions::pictureSaved(const QByteArray &path, const QImage &picture)
{
    m_lastPicture = picture;
    m_lastPicturePath = path;
    // A file saved again (by hand, over itself) is listed once, at its newest time.
    m_recent.removeIf([&path](const Saved &saved) { return saved.path == path; });
    m_recent.prepend({path, QDateTime::currentDateTime()});
    while (m_recent.size() > RecentCount)
        m_recent.removeLast();
}

QMenu *PictureActions::makeMenu(QWidget *parent) const
{
    auto *menu = new QMenu(parent);
    const QByteArray lastSaved = m_recent.isEmpty() ? QByteArray() : m_recent.first().path;
    const bool saved = !lastSaved.isEmpty();
    menu->addAction(tr("Open containing &folder"), menu, [lastSaved] { showInFolder(lastSaved); })->setEnabled(saved);
    menu->addAction(tr("&Open picture"), menu, [lastSaved] { openInDesktop(lastSaved); })->setEnabled(saved);
    menu->addAction(tr("Copy file &path"), menu, [lastSaved] { copyPath(lastSaved); })->setEnabled(saved);
    menu->addAction(tr("&Copy picture"), menu, [this] { copyPicture(); })->setEnabled(!m_lastPicture.isNull());
    QMenu *recent = menu->addMenu(tr("&Recent pictures"));
    recent->setEnabled(!m_recent.isEmpty());
    const QLocale locale;
    for (const Saved &entry : m_recent) {
        // The time goes in the menu's right-hand column; "&" in a name is no mnemonic.
        const QString shown = QFile::decodeName(entry.path);
        const QString name = QFileInfo(shown).fileName().replace(QLatin1Char('&'), QStringLiteral("&&"));
        const QString time = locale.toString(entry.time.time(), QStringLiteral("HH:mm:ss"));
        QAction *open =
            recent->addAction(name + QLatin1Char('\t') + time, menu, [path = entry.path] { openInDesktop(path); });
        open->setToolTip(shown);
    }
    recent->setToolTipsVisible(true);
    return menu;
}

void PictureActions::copyPicture() const
{
    if (!m_lastPicture.isNull())
        QGuiApplication::clipboard()->setImage(m_lastPicture);
}

QMimeData *PictureActions::dragData() const
{
    if (m_lastPicture.isNull())
        return nullptr;
    auto *data = new QMimeData;
    // As the file for those who take files (a file manager copies it, a chat attaches it)...
    if (!m_lastPicturePath.isEmpty())
        data->setUrls({fileUrl(m_lastPicturePath)});
    // ...and as data for those who take only data.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    m_lastPicture.save(&buffer, "PNG");
    data->setData(QStringLiteral("image/png"), png);
    return data;
}

void PictureActions::showMenu(QPoint at, bool fromKeyboard)
{
    QMenu *menu = makeMenu(m_view);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->installEventFilter(this);
    menu->popup(m_view->mapToGlobal(at));
    // Opened from the keyboard, the first entry is highlighted, so that Return acts on it and
    // a screen reader has an item to speak; the pointer may lie anywhere meanwhile.
    if (fromKeyboard) {
        const QList<QAction *> entries = menu->actions();
        const auto first = std::find_if(entries.begin(), entries.end(), [](const QAction *entry) {
            return entry->isEnabled() && entry->isVisible() && !entry->isSeparator();
        });
        if (first != entries.end())
            menu->setActiveAction(*first);
    }
}

void PictureActions::startDrag()
{
    QMimeData *data = dragData();
    if (!data)
        return;
    // exec() runs an event loop in which the drag may be destroyed; the QPointer is then null and
    // deleteLater() is skipped.
    const QPointer<QDrag> drag = new QDrag(m_view);
    drag->setMimeData(data);
    drag->setPixmap(QPixmap::fromImage(m_lastPicture.scaledToWidth(DragPixmapWidth, Qt::SmoothTransformation)));
    // Only copying is offered, so a target is not invited to move the saved file away from the
    // path kept here.
    drag->exec(Qt::CopyAction);
    if (drag)
        drag->deleteLater();
}

bool PictureActions::eventFilter(QObject *watched, QEvent *event)
{
    // A right-click soon after the last one on the same spot is a double click, whose second
    // half reaches the menu it has just opened: it must not close it again.
    if (watched != m_view) {
        const bool secondRightClick = event->type() == QEvent::MouseButtonDblClick
            && static_cast<QMouseEvent *>(event)->button() == Qt::RightButton;
        return secondRightClick || QObject::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::ContextMenu: {
        // From the keyboard the menu opens over the middle of the picture.
        const auto *request = static_cast<QContextMenuEvent *>(event);
        if (request->reason() == QContextMenuEvent::Mouse)
            showMenu(request->pos(), false);
        else
            showMenu(m_view->rect().center(), true);
        return true;
    }
    case QEvent::KeyPress: {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier) {
            showMenu(m_view->rect().center(), true);
            return true;
        }
        break;
    }
    case QEvent::MouseButtonPress: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        m_pressed = mouse->button() == Qt::LeftButton;
        m_pressAt = mouse->position().toPoint();
        break;
    }
    case QEvent::MouseButtonRelease:
        m_pressed = false;
        break;
    case QEvent::MouseMove: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (m_pressed && (mouse->buttons() & Qt::LeftButton)
            && (mouse->position().toPoint() - m_pressAt).manhattanLength() >= QApplication::startDragDistance()) {
            m_pressed = false;
            startDrag();
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
