// SPDX-License-Identifier: MIT
// A directory list: the current folder's ancestors as open folders, then its sub-folders one
// step further in. A folder becomes current only when it is opened (double click or Enter);
// highlighting an entry changes nothing.
#pragma once

#include <QListView>

#include <memory>

class DirectoryModel;
class FolderReader;

class DirectoryListBox : public QListView
{
    Q_OBJECT

public:
    static constexpr int ItemHeight = 18;
    // The item data roles beside the shown name: the entry's full path and its depth in the tree.
    static constexpr int PathRole = Qt::UserRole;
    static constexpr int DepthRole = Qt::UserRole + 1;

    explicit DirectoryListBox(QWidget *parent = nullptr);
    ~DirectoryListBox() override;

    // The current folder: absolute, in its own letter case, no trailing "/" except the root.
    [[nodiscard]] QString directory() const { return m_directory; }
    // Moves to `path` ("/" may end it). An empty text or the current folder does nothing.
    // Returns false, changing nothing, when the folder cannot be entered. The ancestors show
    // at once; the sub-folders are read in the background and follow, in name order.
    bool setDirectory(const QString &path);
    // Whether the current folder's sub-folders are all in the list.
    [[nodiscard]] bool subFoldersListed() const;

signals:
    void directoryChanged(const QString &directory);
    // The current folder's sub-folders are all in the list now.
    void subFoldersComplete(const QString &directory);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void openIndex(const QModelIndex &index);
    void listSubFolders();

    QString m_directory;
    DirectoryModel *m_model;
    // Reads folders away from the window's thread. Declared last: it waits for its read before
    // the model it hands names to goes.
    std::unique_ptr<FolderReader> m_reader;
};
