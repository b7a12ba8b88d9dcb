// SPDX-License-Identifier: MIT
// The save-file dialog: a name for the picture, typed or picked from the folder's files. It
// opens in the working folder with an empty name and its first file type chosen; a list of
// the folder's sub-folders and of the files of the chosen type leads through the folders; a
// name typed without an extension gets the default one; picking a file that is there asks
// before it is replaced; a new folder can be made in the one shown. The folder is read away from the window's thread
// and only the names the list shows are kept, so a folder of many thousand files opens at once.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <memory>

class FileListModel;
class FolderReader;
class QComboBox;
class QDialogButtonBox;
class QLineEdit;
class QListView;
class QModelIndex;
class QToolButton;

class SaveFileDialog : public QDialog
{
    Q_OBJECT

public:
    // `fileTypes` as "Description (*.EXT *.OTHER)", the first chosen; `defaultSuffix` without
    // its dot.
    SaveFileDialog(const QStringList &fileTypes, const QString &defaultSuffix, QWidget *parent = nullptr);
    ~SaveFileDialog() override;

    // The folder shown: absolute, no trailing "/" except the root.
    [[nodiscard]] QString directory() const { return m_folder; }
    // The chosen file's absolute path once accepted.
    [[nodiscard]] QString chosenPath() const { return m_chosen; }
    // Whether the folder's entries are all in the list.
    [[nodiscard]] bool listed() const;

    void accept() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool setDirectory(const QString &path);
    void readFolder();
    void entryActivated(const QModelIndex &index);
    void entryChosen(const QModelIndex &index);
    void lookInChosen(int index);
    void makeFolder();
    [[nodiscard]] QStringList chosenNamePatterns() const;

    const QString m_defaultSuffix;
    QString m_folder;
    QString m_chosen;
    QComboBox *m_lookIn;
    QToolButton *m_up;
    QToolButton *m_newFolder;
    QListView *m_list;
    FileListModel *m_model;
    QLineEdit *m_name;
    QComboBox *m_types;
    QDialogButtonBox *m_buttons;
    // Declared last: it waits for its read before the list it hands names to goes.
    std::unique_ptr<FolderReader> m_reader;
};
