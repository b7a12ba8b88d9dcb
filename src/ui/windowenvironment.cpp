// SPDX-License-Identifier: MIT
#include "windowenvironment.h"

#include "picture/display.h"
#include "picture/framestore.h"

#include "savefiledialog.h"

#include <QApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QMessageBox>
#include <QScreen>

namespace {

// Pixels. Used as the width of a spacer of no height, so it widens a message box with details
// without making it taller.
constexpr int DetailWidth = 560;

} // namespace

// Needs the application object, since Qt takes the path from it; /usr/bin/lumidex gives "lumidex".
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
    // Blocks in a nested event loop. QCoreApplication::exit() ends that loop too, so a return does
    // not prove that OK was pressed.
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
    // With no parent, the box does not depend on a window still being there.
    QMessageBox::critical(nullptr, title, text);
}

QString runSaveDialog(QWidget *window)
{
    // "*.*" would hide every name without a dot here.
    SaveFileDialog dialog({QCoreApplication::translate("TMainForm", "Bitmap Files (*.BMP)"),
                           QCoreApplication::translate("TMainForm", "All Files (*)")},
                          QStringLiteral("BMP"), window);
    // A dialog ended by anything but acceptance gives an empty path, so callers need to test only
    // for that.
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.chosenPath();
}

} // namespace WindowDialogs

int WindowMachine::paletteSize(const QWidget &window)
{
    const QScreen *display = window.screen();
    // 0 stands for a window without a screen.
    return display ? paletteSizeForDepth(display->depth()) : 0;
}

void WindowMachine::requestTerminate()
{
    // Queued, so the caller finishes first; a request made before the event loop starts is kept
    // until it runs, where a direct quit() would be lost.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
}
