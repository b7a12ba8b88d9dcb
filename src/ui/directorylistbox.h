// SPDX-License-Identifier: MIT
// A directory list: the current folder's ancestors as open folders, then its sub-folders one
// step further in. A folder becomes current only when it is opened (double click or Enter);
// highlighting an entry changes nothing.
#pragma once

#include <QListWidget>

class DirectoryListBox : public QListWidget
{
    Q_OBJECT

public:
    static constexpr int ItemHeight = 18;

    explicit DirectoryListBox(QWidget *parent = nullptr);

    // The current folder: absolute, in its own letter case, no trailing "/" except the root.
    [[nodiscard]] QString directory() const { return m_directory; }
    // Moves to `path` ("/" may end it). An empty text or the current folder does nothing.
    // Returns false, changing nothing, when the folder cannot be entered.
    bool setDirectory(const QString &path);

signals:
    void directoryChanged(const QString &directory);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void openItem(QListWidgetItem *item);
    void fill();

    QString m_directory;
};
