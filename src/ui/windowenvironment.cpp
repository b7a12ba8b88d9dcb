// SPDX-License-Identifier: MIT
#include "windowenvironment.h"

#include "picture/display.h"
#include "picture/framestore.h"

#include <QAbstractFileIconProvider>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QMessageBox>
#include <QScreen>
#include <QStyle>

namespace {

constexpr int DetailWidth = 560;

// Icons by kind (folder, drive, file) from the style, made once, without looking at the
// file's content.
class PlainFileIcons : public QAbstractFileIconProvider
{
public:
    PlainFileIcons()
        : m_folder(QApplication::style()->standardIcon(QStyle::SP_DirIcon))
        , m_drive(QApplication::style()->standardIcon(QStyle::SP_DriveHDIcon))
        , m_file(QApplication::style()->standardIcon(QStyle::SP_FileIcon))
    {
    }
    QIcon icon(IconType type) const override
    {
        if (type == Folder)
            return m_folder;
        return type == Drive ? m_drive : m_file;
    }
    QIcon icon(const QFileInfo &info) const override { return info.isDir() ? m_folder : m_file; }

private:
    const QIcon m_folder;
    const QIcon m_drive;
    const QIcon m_file;
};

} // namespace

QString programFileName()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

namespace WindowDialogs {

void showMessage(QWidget *window, const QString &text, const QString &detail)
{
    QMessageBox box(QMessageBox::NoIcon, programFileName(), text, QMessageBox::Ok, window);
    if (!detail.isEmpty()) {
        box.setDetailedText(detail);
        // The box is as wide as its short text; the details list devices, one a line.
        if (auto *grid = qobject_cast<QGridLayout *>(box.layout()))
            grid->addItem(new QSpacerItem(DetailWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(),
                          0, 1, grid->columnCount());
    }
    box.exec();
}

void showHelp(QWidget *window, const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, QCoreApplication::translate("TMainForm", "Lumidex help"), text,
                    QMessageBox::Ok, window);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box.exec();
}

void showErrorReport(const QString &title, const QString &text)
{
    QMessageBox::critical(nullptr, title, text);
}

QString runSaveDialog(QWidget *window)
{
    QFileDialog dialog(window);
    // A folder of thousands of files (a busy temporary folder) costs a look-up of each file's
    // type for its icon, and a fresh look at every file at every change there: the icons
    // here go by kind alone, and the dialog does not follow changes while it is open.
    static PlainFileIcons plainIcons;
    dialog.setIconProvider(&plainIcons);
    dialog.setOption(QFileDialog::DontUseCustomDirectoryIcons);
    if (auto *model = dialog.findChild<QFileSystemModel *>())
        model->setOption(QFileSystemModel::DontWatchForChanges);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // "*.*" would hide every name without a dot here.
    const QStringList filters{QCoreApplication::translate("TMainForm", "Bitmap Files (*.BMP)"),
                              QCoreApplication::translate("TMainForm", "All Files (*)")};
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters.first());
    dialog.setDefaultSuffix(QStringLiteral("BMP"));
    dialog.selectFile(QString());
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles().value(0);
}

} // namespace WindowDialogs

int WindowMachine::paletteSize(const QWidget &window)
{
    const QScreen *display = window.screen();
    return display ? paletteSizeForDepth(display->depth()) : 0;
}

void WindowMachine::requestTerminate()
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
}
