// SPDX-License-Identifier: MIT
#include "directorylistbox.h"

#include <QAbstractListModel>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QKeyEvent>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>

namespace {
constexpr int IndentPixels = 10;
// Sub-folders join the list this many at a time, one batch per turn of the window's loop, so
// that a folder of a hundred thousand never holds the window for long.
constexpr int RowsPerTurn = 8192;

// Indents each entry by its depth in the tree.
class TreeIndentDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem indented(option);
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

[[nodiscard]] QString normalised(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Many names in one block of text: a folder of a hundred thousand sub-folders costs a few
// megabytes, not one string object each.
class NameBlock
{
public:
    void append(QStringView name)
    {
        m_text.append(name);
        m_ends.push_back(quint32(m_text.size()));
    }
    [[nodiscard]] qsizetype size() const { return qsizetype(m_ends.size()); }
    [[nodiscard]] QStringView at(qsizetype i) const
    {
        const quint32 start = i == 0 ? 0 : m_ends[size_t(i) - 1];
        return QStringView(m_text).mid(start, m_ends[size_t(i)] - start);
    }
    void clear() { *this = {}; }

    // The names in the order the list shows them: by name regardless of letter case, then by
    // letter case.
    [[nodiscard]] NameBlock sortedByName() const
    {
        std::vector<quint32> order(m_ends.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = quint32(i);
        std::sort(order.begin(), order.end(), [this](quint32 a, quint32 b) {
            const QStringView left = at(a);
            const QStringView right = at(b);
            const int folded = left.compare(right, Qt::CaseInsensitive);
            return folded != 0 ? folded < 0 : left.compare(right) < 0;
        });
        NameBlock sorted;
        sorted.m_text.reserve(m_text.size());
        sorted.m_ends.reserve(m_ends.size());
        for (quint32 i : order)
            sorted.append(at(i));
        return sorted;
    }

private:
    QString m_text;
    std::vector<quint32> m_ends;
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
        m_feed.setInterval(0);
        connect(&m_feed, &QTimer::timeout, this, &DirectoryModel::feedRows);
    }

    void setIcons(const QIcon &open, const QIcon &closed)
    {
        m_openIcon = open;
        m_closedIcon = closed;
    }

    // A new folder: its chain shows, its sub-folders come later through `addSubFolders`.
    void showChain(QStringList chain)
    {
        m_feed.stop();
        beginResetModel();
        m_chain = std::move(chain);
        m_children.clear();
        m_shown = 0;
        m_complete = false;
        endResetModel();
    }

    // The current folder's sub-folders, sorted; they join the list over the next turns of the
    // loop, and `done` runs once they all have.
    void addSubFolders(NameBlock names, std::function<void()> done)
    {
        m_children = std::move(names);
        m_shown = 0;
        m_done = std::move(done);
        feedRows();
    }

    [[nodiscard]] bool complete() const { return m_complete; }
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
    void feedRows()
    {
        const qsizetype count = std::min<qsizetype>(RowsPerTurn, m_children.size() - m_shown);
        if (count > 0) {
            const int first = rowCount();
            beginInsertRows({}, first, first + int(count) - 1);
            m_shown += count;
            endInsertRows();
        }
        if (m_shown < m_children.size()) {
            m_feed.start();
            return;
        }
        m_feed.stop();
        m_complete = true;
        if (auto done = std::exchange(m_done, {}))
            done();
    }

    QStringList m_chain;
    NameBlock m_children; // all read; the first m_shown of them are in the list
    qsizetype m_shown = 0;
    bool m_complete = false;
    std::function<void()> m_done;
    QTimer m_feed;
    QIcon m_openIcon;
    QIcon m_closedIcon;
};

DirectoryListBox::DirectoryListBox(QWidget *parent)
    : QListView(parent)
    , m_model(new DirectoryModel(this))
{
    m_model->setIcons(style()->standardIcon(QStyle::SP_DirOpenIcon), style()->standardIcon(QStyle::SP_DirClosedIcon));
    setModel(m_model);
    setItemDelegate(new TreeIndentDelegate(this));
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // One reader at a time, which ends with its listing: no idle thread is left to wake later.
    m_readers.setMaxThreadCount(1);
    m_readers.setExpiryTimeout(0);
    // Opened once the click has been handled: opening refills the list under the mouse.
    connect(this, &QListView::doubleClicked, this, [this](const QModelIndex &index) {
        const QString path = index.data(PathRole).toString();
        QMetaObject::invokeMethod(
            this, [this, path] { setDirectory(path); }, Qt::QueuedConnection);
    });
    setDirectory(QDir::currentPath());
}

DirectoryListBox::~DirectoryListBox()
{
    m_wanted->fetch_add(1);
    m_readers.waitForDone();
}

bool DirectoryListBox::subFoldersListed() const
{
    return m_model->complete();
}

bool DirectoryListBox::setDirectory(const QString &path)
{
    if (path.isEmpty())
        return true;
    const QString target = normalised(path);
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

    const quint64 listing = m_wanted->fetch_add(1) + 1;
    const std::shared_ptr<std::atomic<quint64>> wanted = m_wanted;
    const QString folder = m_directory;
    DirectoryModel *model = m_model;
    m_readers.start([this, listing, wanted, folder, model] {
        NameBlock read;
        QDirIterator entries(folder, QDir::Dirs | QDir::NoDotAndDotDot);
        while (entries.hasNext()) {
            if (wanted->load() != listing)
                return;
            entries.next();
            read.append(entries.fileName());
        }
        NameBlock names = read.sortedByName();
        read.clear();
        if (wanted->load() != listing)
            return;
        // The widget outlives this reader: it waits for it before it goes.
        QMetaObject::invokeMethod(
            model,
            [this, listing, wanted, folder, model, names = std::move(names)]() mutable {
                if (wanted->load() != listing)
                    return;
                model->addSubFolders(std::move(names), [this, folder] { emit subFoldersComplete(folder); });
            },
            Qt::QueuedConnection);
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
