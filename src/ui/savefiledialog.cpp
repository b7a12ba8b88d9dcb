// SPDX-License-Identifier: MIT
#include "savefiledialog.h"

#include "folderlisting.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QToolButton>

#include <cerrno>
#include <cstring>
#include <utility>

#include <sys/stat.h>

namespace {
// Lets the user pick a folder and a file name to save under, and asks before an existing file is
// replaced. Every change of folder goes through setDirectory(), which rebuilds the look-in list
// and calls readFolder(); the reader's result then goes to FileListModel, which reveals its rows
// in batches. Clicks, keys and the name field meet in entryActivated() and accept(). The folder in
// m_folder is the base for relative names, and m_chosen is set only when accept() has passed all
// its checks.
constexpr int StartWidth = 560;
constexpr int StartHeight = 380;
} // namespace

// The shown folder's sub-folders, then its files of the chosen type, each by name; the rows
// are made as the view asks for them.
class FileListModel : public QAbstractListModel
{
public:
    // The icons are fetched once here, as data() hands them out for row after row.
    explicit FileListModel(QObject *parent)
        : QAbstractListModel(parent)
        , m_folderIcon(QApplication::style()->standardIcon(QStyle::SP_DirIcon))
        , m_fileIcon(QApplication::style()->standardIcon(QStyle::SP_FileIcon))
    {
    }

    // Resets the feed before the listing goes, since the feed's callback counts rows of that
    // listing. The listing and m_shown change together inside the model reset, so the view does
    // not see one without the other.
    void clear()
    {
        m_feed.reset();
        beginResetModel();
        m_listing = {};
        m_shown = 0;
        endResetModel();
    }

    // Takes over a whole listing but announces none of it directly: after clear() the model has no
    // rows, and the feed's callback adds them batch by batch.
    void show(FolderListing listing)
    {
        clear();
        m_listing = std::move(listing);
        m_feed.start(m_listing.folders.size() + m_listing.files.size(),
                     [this](qsizetype first, qsizetype count) {
                         // Qt wants the last row inclusive: a batch with first 100 and count 50 is
                         // rows 100 to 149. m_shown may grow only between the begin and end calls,
                         // because rowCount() reports it.
                         beginInsertRows({}, int(first), int(first + count) - 1);
                         m_shown += count;
                         endInsertRows();
                     },
                     {});
    }

    [[nodiscard]] bool complete() const { return m_feed.complete(); }
    [[nodiscard]] bool isFolder(const QModelIndex &index) const
    {
        // Folders come first in the row order, so comparing with their number is enough to tell
        // the two kinds apart.
        return index.isValid() && index.row() < m_listing.folders.size();
    }

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override
    {
        // A flat list: no row has children. The count is of the rows announced so far, which can
        // be fewer than the listing holds.
        return parent.isValid() ? 0 : int(m_shown);
    }

    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= rowCount())
            return {};
        const qsizetype folders = m_listing.folders.size();
        const qsizetype row = index.row();
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            // Files are numbered on from the folders: with 3 folders, row 2 is the last folder and
            // row 5 is files.at(2).
            return (row < folders ? m_listing.folders.at(row) : m_listing.files.at(row - folders)).toString();
        case Qt::DecorationRole:
            return row < folders ? m_folderIcon : m_fileIcon;
        default:
            return {};
        }
    }

private:
    FolderListing m_listing;
    // Rows the view has been told of, from 0 up to the folders and files of m_listing together.
    qsizetype m_shown = 0;
    RowFeed m_feed;
    const QIcon m_folderIcon;
    const QIcon m_fileIcon;
};

// Builds the widgets, then connects them, and opens the start folder last, since setDirectory()
// fills the look-in list, sets the parent button and uses the model and the reader.
SaveFileDialog::SaveFileDialog(const QStringList &fileTypes, const QString &defaultSuffix, QWidget *parent)
    : QDialog(parent)
    , m_defaultSuffix(defaultSuffix)
    , m_lookIn(new QComboBox(this))
    , m_up(new QToolButton(this))
    , m_newFolder(new QToolButton(this))
    , m_list(new QListView(this))
    , m_model(new FileListModel(this))
    , m_name(new QLineEdit(this))
    , m_types(new QComboBox(this))
    , m_buttons(new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this))
    , m_reader(std::make_unique<FolderReader>())
{
    setWindowTitle(tr("Save As"));
    setSizeGripEnabled(true);
    m_lookIn->setObjectName(QStringLiteral("lookInCombo"));
    m_up->setObjectName(QStringLiteral("toParentButton"));
    m_newFolder->setObjectName(QStringLiteral("newFolderButton"));
    m_list->setObjectName(QStringLiteral("listView"));
    m_name->setObjectName(QStringLiteral("fileNameEdit"));
    m_types->setObjectName(QStringLiteral("fileTypeCombo"));
    m_buttons->setObjectName(QStringLiteral("buttonBox"));

    m_up->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent));
    m_up->setAutoRaise(true);
    m_up->setToolTip(tr("Parent folder (Backspace)"));
    m_up->setAccessibleName(tr("Parent folder"));
    // Reached with Tab, but a click leaves the focus where it was, in the list or the name field.
    m_up->setFocusPolicy(Qt::TabFocus);
    m_newFolder->setIcon(style()->standardIcon(QStyle::SP_FileDialogNewFolder));
    m_newFolder->setAutoRaise(true);
    m_newFolder->setToolTip(tr("Create a new folder"));
    m_newFolder->setAccessibleName(tr("New folder"));
    m_newFolder->setFocusPolicy(Qt::TabFocus);
    // Has to come before the connection to selectionModel() below, as setting a model gives the
    // view a new selection model.
    m_list->setModel(m_model);
    m_list->setUniformItemSizes(true);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setAccessibleName(tr("Folders and files"));
    m_list->installEventFilter(this);
    m_types->addItems(fileTypes);

    auto *lookInLabel = new QLabel(tr("Look &in:"), this);
    lookInLabel->setBuddy(m_lookIn);
    auto *nameLabel = new QLabel(tr("File &name:"), this);
    nameLabel->setBuddy(m_name);
    auto *typesLabel = new QLabel(tr("Files of &type:"), this);
    typesLabel->setBuddy(m_types);
    auto *grid = new QGridLayout(this);
    grid->addWidget(lookInLabel, 0, 0);
    grid->addWidget(m_lookIn, 0, 1);
    grid->addWidget(m_up, 0, 2);
    grid->addWidget(m_newFolder, 0, 3);
    grid->addWidget(m_list, 1, 0, 1, 4);
    grid->addWidget(nameLabel, 2, 0);
    grid->addWidget(m_name, 2, 1, 1, 3);
    grid->addWidget(typesLabel, 3, 0);
    grid->addWidget(m_types, 3, 1, 1, 3);
    grid->addWidget(m_buttons, 4, 0, 1, 4);
    grid->setColumnStretch(1, 1);
    setTabOrder(m_lookIn, m_up);
    setTabOrder(m_up, m_newFolder);
    setTabOrder(m_newFolder, m_list);
    setTabOrder(m_list, m_name);
    setTabOrder(m_name, m_types);
    setTabOrder(m_types, m_buttons);
    resize(StartWidth, StartHeight);

    QPushButton *save = m_buttons->button(QDialogButtonBox::Save);
    // The name starts empty and textChanged comes only with a change, so the button's first state
    // is set by hand.
    save->setEnabled(false);
    connect(m_name, &QLineEdit::textChanged, save, [save](const QString &text) { save->setEnabled(!text.isEmpty()); });
    connect(m_buttons, &QDialogButtonBox::accepted, this, &SaveFileDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &SaveFileDialog::reject);
    connect(m_up, &QToolButton::clicked, this, [this] { setDirectory(QFileInfo(m_folder).path()); });
    connect(m_newFolder, &QToolButton::clicked, this, &SaveFileDialog::makeFolder);
    connect(m_list, &QListView::activated, this, &SaveFileDialog::entryActivated);
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this, &SaveFileDialog::entryChosen);
    connect(m_lookIn, &QComboBox::activated, this, &SaveFileDialog::lookInChosen);
    // Connected after the types were added, so filling the combo box reads no folder; the first
    // read comes from setDirectory() below.
    connect(m_types, &QComboBox::currentIndexChanged, this, [this] { readFolder(); });

    // Where the program was started from, as the system's dialog opens; the home folder when
    // that is gone.
    if (!setDirectory(QDir::currentPath()))
        setDirectory(QDir::homePath());
    m_name->setFocus(Qt::OtherFocusReason);
}

// Defined in this file, where the reader's type is complete, as destroying it through its smart
// pointer requires.
SaveFileDialog::~SaveFileDialog() = default;

bool SaveFileDialog::listed() const
{
    return m_model->complete();
}

// Returns false, with the shown folder, the look-in list and the file list untouched, when the
// path is no folder or may not be entered. Callers use this to fall back or to keep the typed
// name.
bool SaveFileDialog::setDirectory(const QString &path)
{
    const QString target = absoluteFolderPath(path);
    const QFileInfo info(target);
    // For a folder, the execute permission is the right to enter it and reach what is inside.
    if (!info.isDir() || !info.isExecutable())
        return false;
    m_folder = target;
    // The look-in list: the folder and each folder it is in, up to the root.
    m_lookIn->clear();
    // For /home/ann this adds /home/ann, /home and /, in that order. The path is stored as item
    // data too, which is where lookInChosen() reads it.
    for (QString dir = m_folder;; dir = QFileInfo(dir).path()) {
        m_lookIn->addItem(style()->standardIcon(QStyle::SP_DirIcon), dir, dir);
        if (QDir(dir).isRoot())
            break;
    }
    // Entry 0 is the folder itself. Setting it from code does not emit activated, so
    // lookInChosen() is not called back from here.
    m_lookIn->setCurrentIndex(0);
    m_up->setEnabled(!QDir(m_folder).isRoot());
    readFolder();
    return true;
}

// "Images (*.png *.jpg)" gives "*.png" and "*.jpg". A type without parentheses at its end gives an
// empty list, and so does one whose patterns include a plain "*".
QStringList SaveFileDialog::chosenNamePatterns() const
{
    // The patterns are the blank-separated words in the type's last parentheses.
    static const QRegularExpression inParentheses(QStringLiteral("\\(([^()]*)\\)\\s*$"));
    const QRegularExpressionMatch match = inParentheses.match(m_types->currentText());
    QStringList patterns = match.hasMatch() ? match.captured(1).split(u' ', Qt::SkipEmptyParts) : QStringList();
    if (patterns.contains(QStringLiteral("*")))
        return {};
    return patterns;
}

void SaveFileDialog::readFolder()
{
    // Emptied before the read is asked for, so that rows of the former folder or type cannot be
    // opened against the new m_folder.
    m_model->clear();
    m_reader->read({m_folder, true, chosenNamePatterns()}, m_model,
                   [this](FolderListing listing) { m_model->show(std::move(listing)); });
}

void SaveFileDialog::entryActivated(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    const QString name = index.data().toString();
    if (m_model->isFolder(index)) {
        // Opened once the click has been handled: opening refills the list under the mouse.
        const QString path = QDir(m_folder).filePath(name);
        // The path is worked out before queuing and captured by value, because the index may no
        // longer be valid when the call runs.
        QMetaObject::invokeMethod(
            this, [this, path] { setDirectory(path); }, Qt::QueuedConnection);
        return;
    }
    m_name->setText(name);
    // Takes the same way as the Save button, so the question about replacing the file is asked
    // here too.
    accept();
}

void SaveFileDialog::entryChosen(const QModelIndex &index)
{
    // Moving onto a folder leaves the name alone, so a name already typed survives browsing.
    if (index.isValid() && !m_model->isFolder(index))
        m_name->setText(index.data().toString());
}

void SaveFileDialog::lookInChosen(int index)
{
    const QString path = m_lookIn->itemData(index).toString();
    // Picking the folder already shown does not read it again.
    if (path != m_folder)
        setDirectory(path);
}

void SaveFileDialog::makeFolder()
{
    bool given = false;
    const QString name =
        QInputDialog::getText(this, tr("New folder"), tr("Folder name:"), QLineEdit::Normal, QString(), &given)
            .trimmed();
    if (!given || name.isEmpty())
        return;
    const QString path = QDir::cleanPath(QDir(m_folder).absoluteFilePath(name));
    // Makes one level only: "a/b" fails unless "a" is there. The process's umask takes its bits
    // off the 0777, and an existing entry of that name is an error as well.
    if (::mkdir(QFile::encodeName(path).constData(), 0777) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        QMessageBox::warning(this, windowTitle(), tr("The folder %1 could not be made: %2").arg(name, reason));
        return;
    }
    // The picture is most likely meant for the folder just made, under a name still to give.
    setDirectory(path);
    m_name->setFocus(Qt::OtherFocusReason);
}

void SaveFileDialog::accept()
{
    QString typed = m_name->text();
    if (typed.isEmpty())
        return;
    // Only the user's own home is expanded: "~/pic.png" has its first character replaced, while
    // "~bob/pic.png" stays a relative name.
    if (typed == u'~' || typed.startsWith(QStringLiteral("~/")))
        typed.replace(0, 1, QDir::homePath());
    // A relative name is taken from the shown folder; an absolute one such as /tmp/pic.png ignores
    // it.
    const QString path = QDir::cleanPath(QDir(m_folder).absoluteFilePath(typed));
    const QFileInfo info(path);
    // A folder's name leads into it.
    if (info.isDir()) {
        // The name is cleared only when the folder opened; otherwise it stays in the field. Either
        // way the dialog remains open.
        if (setDirectory(path))
            m_name->clear();
        return;
    }
    QString chosen = path;
    // Only the last part of the path is searched for a dot: with the suffix "png", "/a.b/pic"
    // becomes "/a.b/pic.png", while "pic.old" and ".pic" stay as typed.
    if (!m_defaultSuffix.isEmpty() && !info.fileName().contains(u'.'))
        chosen += u'.' + m_defaultSuffix;
    const QFileInfo target(chosen);
    // Checked on the name with its suffix, the one handed out. exists() follows links and is false
    // for a link whose target is gone, so links are asked about separately.
    if (target.exists() || target.isSymLink()) {
        const QMessageBox::StandardButton answer = QMessageBox::warning(
            this, windowTitle(), tr("%1 already exists.\nDo you want to replace it?").arg(target.fileName()),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        // Anything but Yes, closing the question included, returns to the dialog with the name
        // still in place.
        if (answer != QMessageBox::Yes)
            return;
    }
    m_chosen = chosen;
    QDialog::accept();
}

// Sees the list's keys before the list does, as the constructor installed this dialog as its event
// filter. Returning true keeps a key from the view.
bool SaveFileDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Enter opens the entry and goes no further, to the dialog's Save button.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            entryActivated(m_list->currentIndex());
            return true;
        }
        // In the root folder the parent button is disabled, and Backspace then passes on to the
        // list as usual.
        if (key->key() == Qt::Key_Backspace && m_up->isEnabled()) {
            m_up->click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
