// SPDX-License-Identifier: MIT
#include "directorylistbox.h"

#include "folderlisting.h"

#include <QAbstractListModel>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QStyle>
#include <QStyledItemDelegate>

#include <algorithm>
#include <functional>
#include <memory>

namespace {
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
    [[nodiscard]] static int indent(const QModelIndex &index)
    {
        return index.data(DirectoryListBox::DepthRole).toInt() * IndentPixels;
    }
};

} // namespace

// The list's entries, made as the view asks for them: the chain of folders from the root down
// to the current one, then the current folder's sub-folders by name.
class DirectoryModel : public QAbstractListModel
{
public:
    explicit DirectoryModel(QObject *parent)
        : QAbstractListModel(parent)
    {
    }

    void setIcons(const QIcon &open, const QIcon &closed)
    {
        m_openIcon = open;
        m_closedIcon = closed;
    }

    // A new folder: its chain shows, its sub-folders come later through `addSubFolders`.
    void showChain(QStringList chain)
    {
        m_feed.reset();
        beginResetModel();
        m_chain = std::move(chain);
        m_children.clear();
        m_shown = 0;
        endResetModel();
    }

    // The current folder's sub-folders, sorted; they join the list over the next turns of the
    // loop, and `done` runs once they all have.
    void addSubFolders(NameBlock names, std::function<void()> done)
    {
        m_children = std::move(names);
        m_shown = 0;
        m_feed.start(
            m_children.size(),
            [this](qsizetype, qsizetype count) {
                const int first = rowCount();
                beginInsertRows({}, first, first + int(count) - 1);
                m_shown += count;
                endInsertRows();
            },
            std::move(done));
    }

    [[nodiscard]] bool complete() const { return m_feed.complete(); }
    [[nodiscard]] int chainLength() const { return int(m_chain.size()); }

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_chain.size() + m_shown);
    }

    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= rowCount())
            return {};
        const int row = index.row();
        const int depth = std::min(row, int(m_chain.size()));
        const bool ancestor = row < m_chain.size();
        switch (role) {
        case Qt::DisplayRole:
            if (ancestor)
                return row == 0 ? m_chain.first() : QFileInfo(m_chain.at(row)).fileName();
            return m_children.at(row - m_chain.size()).toString();
        case Qt::DecorationRole:
            return ancestor ? m_openIcon : m_closedIcon;
        case DirectoryListBox::PathRole:
            return ancestor ? m_chain.at(row)
                            : QDir(m_chain.last()).filePath(m_children.at(row - m_chain.size()).toString());
        case DirectoryListBox::DepthRole:
            return depth;
        default:
            return {};
        }
    }

private:
    QStringList m_chain;
    NameBlock m_children; // all read; the first m_shown of them are in the list
    qsizetype m_shown = 0;
    RowFeed m_feed;
    QIcon m_openIcon;
    QIcon m_closedIcon;
};

DirectoryListBox::DirectoryListBox(QWidget *parent)
    : QListView(parent)
    , m_model(new DirectoryModel(this))
    , m_reader(std::make_unique<FolderReader>())
{
    m_model->setIcons(style()->standardIcon(QStyle::SP_DirOpenIcon), style()->standardIcon(QStyle::SP_DirClosedIcon));
    setModel(m_model);
    setItemDelegate(new TreeIndentDelegate(this));
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Opened once the click has been handled: opening refills the list under the mouse.
    connect(this, &QListView::doubleClicked, this, [this](const QModelIndex &index) {
        const QString path = index.data(PathRole).toString();
        QMetaObject::invokeMethod(
            this, [this, path] { setDirectory(path); }, Qt::QueuedConnection);
    });
    setDirectory(QDir::currentPath());
}

DirectoryListBox::~DirectoryListBox() = default;

bool DirectoryListBox::subFoldersListed() const
{
    return m_model->complete();
}

bool DirectoryListBox::setDirectory(const QString &path)
{
    if (path.isEmpty())
        return true;
    const QString target = absoluteFolderPath(path);
    if (target == m_directory)
        return true;
    const QFileInfo info(target);
    // Entering a folder needs it to exist and to be searchable and readable.
    if (!info.isDir() || !info.isExecutable() || !info.isReadable())
        return false;
    m_directory = target;
    listSubFolders();
    emit directoryChanged(m_directory);
    return true;
}

void DirectoryListBox::listSubFolders()
{
    QStringList chain; // from the root down to the current folder
    for (QString dir = m_directory;; dir = QFileInfo(dir).path()) {
        chain.prepend(dir);
        if (QDir(dir).isRoot())
            break;
    }
    m_model->showChain(chain);
    const QModelIndex current = m_model->index(int(chain.size()) - 1);
    setCurrentIndex(current);
    scrollTo(current);

    DirectoryModel *model = m_model;
    const QString folder = m_directory;
    // The widget outlives its reader, which it holds.
    m_reader->read({folder, false, {}}, model, [this, model, folder](FolderListing listing) {
        model->addSubFolders(std::move(listing.folders), [this, folder] { emit subFoldersComplete(folder); });
    });
}

void DirectoryListBox::openIndex(const QModelIndex &index)
{
    if (index.isValid())
        setDirectory(index.data(PathRole).toString());
}

void DirectoryListBox::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Opening the entry is all that Enter does here: it does not close the dialog.
        openIndex(currentIndex());
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}
