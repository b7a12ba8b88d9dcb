// SPDX-License-Identifier: MIT
#include "directorylistbox.h"

#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QStyle>
#include <QStyledItemDelegate>

namespace {
// Shows a folder's ancestors and sub-folders as one flat list that looks like a tree. Every row
// carries its full path and its depth; the delegate turns the depth into an indent, and opening a
// row passes the path to setDirectory(). That method is the one way to change folder: it checks
// the target, stores it, rebuilds the rows through fill() and then emits directoryChanged.
constexpr int PathRole = Qt::UserRole;
constexpr int DepthRole = Qt::UserRole + 1;
constexpr int IndentPixels = 10;

// Indents each entry by its depth in the tree.
class TreeIndentDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem indented(option);
        // The base class paints inside the narrowed rectangle, so depth 3 starts 30 pixels further
        // right.
        indented.rect.setLeft(option.rect.left() + indent(index));
        QStyledItemDelegate::paint(painter, indented, index);
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QSize base = QStyledItemDelegate::sizeHint(option, index);
        return {base.width() + indent(index), DirectoryListBox::ItemHeight};
    }

private:
    [[nodiscard]] static int indent(const QModelIndex &index) { return index.data(DepthRole).toInt() * IndentPixels; }
};

// Makes paths comparable as text: /home/u/../v/ becomes /home/v. Relative paths start from the
// working directory, and symbolic links are not resolved.
[[nodiscard]] QString normalised(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}
} // namespace

DirectoryListBox::DirectoryListBox(QWidget *parent)
    : QListWidget(parent)
{
    setItemDelegate(new TreeIndentDelegate(this));
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(true);
    // Opened once the click has been handled: opening refills the list under the mouse.
    connect(this, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem *item) {
        // Taken now, because the item may be gone by the time the queued call runs.
        const QString path = item->data(PathRole).toString();
        QMetaObject::invokeMethod(
            this, [this, path] { setDirectory(path); }, Qt::QueuedConnection);
    });
    // The signal of this first call comes before a creator can connect, so the starting folder has
    // to be read from directory().
    setDirectory(QDir::currentPath());
}

bool DirectoryListBox::setDirectory(const QString &path)
{
    if (path.isEmpty())
        return true;
    const QString target = normalised(path);
    // Without this, a listener that sets the same folder again would cause another refill and
    // signal.
    if (target == m_directory)
        return true;
    const QFileInfo info(target);
    // Entering a folder needs it to exist and to be searchable and readable.
    if (!info.isDir() || !info.isExecutable() || !info.isReadable())
        return false;
    // Stored before fill(), which reads it; the signal comes last, so listeners find the new rows
    // in place.
    m_directory = target;
    fill();
    emit directoryChanged(m_directory);
    return true;
}

void DirectoryListBox::fill()
{
    clear();
    const QIcon openIcon = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closedIcon = style()->standardIcon(QStyle::SP_DirClosedIcon);

    QStringList chain; // from the root down to the current folder
    // For /home/u the chain becomes /, /home, /home/u. The loop ends only at the root, which needs
    // the absolute path that setDirectory() stores.
    for (QString dir = m_directory;; dir = QFileInfo(dir).path()) {
        chain.prepend(dir);
        if (QDir(dir).isRoot())
            break;
    }
    QListWidgetItem *current = nullptr;
    for (int depth = 0; depth < chain.size(); ++depth) {
        const QString &dir = chain.at(depth);
        // The root has no file name, so its path is shown.
        const QString name = depth == 0 ? dir : QFileInfo(dir).fileName();
        auto *item = new QListWidgetItem(openIcon, name, this);
        item->setData(PathRole, dir);
        item->setData(DepthRole, depth);
        current = item;
    }
    const QDir here(m_directory);
    const QStringList children = here.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QString &child : children) {
        auto *item = new QListWidgetItem(closedIcon, child, this);
        item->setData(PathRole, here.absoluteFilePath(child));
        // One step below the current folder: under /home/u, at depth 2, children get 3.
        item->setData(DepthRole, int(chain.size()));
    }
    setCurrentItem(current);
    scrollToItem(current);
}

void DirectoryListBox::openItem(QListWidgetItem *item)
{
    // The list may have no current item. Opening a folder deletes the item, so callers must not
    // use it afterwards.
    if (item)
        setDirectory(item->data(PathRole).toString());
}

void DirectoryListBox::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Opening the entry is all that Enter does here: it does not close the dialog.
        openItem(currentItem());
        event->accept();
        return;
    }
    QListWidget::keyPressEvent(event);
}
