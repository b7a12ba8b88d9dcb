// SPDX-License-Identifier: MIT
// The main window's keys, the tooltips and the help box that name them, and the names screen
// readers give its controls.
#include "mainunit.h"

#include "accessibility.h"
#include "ui_mainunit.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QKeySequence>

namespace {
// The keys of a standard action as this desktop binds them, and `also` where it does not.
[[nodiscard]] QList<QKeySequence> keysFor(QKeySequence::StandardKey key, const QKeySequence &also = {})
{
    QList<QKeySequence> keys = QKeySequence::keyBindings(key);
    if (!also.isEmpty() && !keys.contains(also))
        keys.append(also);
    return keys;
}

[[nodiscard]] QString keyText(QKeySequence::StandardKey key)
{
    return QKeySequence(key).toString(QKeySequence::NativeText);
}

// The keys that end the program, as the help and the tooltips name them.
const QKeySequence QuitKey(Qt::CTRL | Qt::Key_Q);
const QKeySequence CloseKey(Qt::CTRL | Qt::Key_W);

[[nodiscard]] QString endKeysText()
{
    return QuitKey.toString(QKeySequence::NativeText) + QStringLiteral(", ")
        + CloseKey.toString(QKeySequence::NativeText);
}
} // namespace

void TMainForm::setUpKeys()
{
    const auto addKeys = [this](const QList<QKeySequence> &keys, auto handler) {
        auto *action = new QAction(this);
        action->setShortcuts(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, handler);
        addAction(action);
    };
    // With automatic saving on, Save is hidden but enabled after a picture: the key still
    // saves it, as when its automatic save failed.
    addKeys(keysFor(QKeySequence::Save), [this] {
        if (m_ui->GSaveBtn->isEnabled())
            GSaveBtnClick();
    });
    // The folder field takes its own copy key first and copies the selected text.
    addKeys(keysFor(QKeySequence::Copy), &TMainForm::copyPictureToClipboard);
    // Closing the window is the orderly end: the settings are written as at any other.
    addKeys(keysFor(QKeySequence::Quit, QuitKey) + keysFor(QKeySequence::Close, CloseKey), &QWidget::close);
    addKeys(keysFor(QKeySequence::HelpContents), &TMainForm::showHelp);

    m_ui->GSaveBtn->setToolTip(
        tr("Saves the last picture under a name you choose (%1)").arg(keyText(QKeySequence::Save)));
    m_ui->mviewer->setToolTip(
        tr("The picture received last\n%1: copy it to the clipboard\n%2: end Lumidex\n%3: help")
            .arg(keyText(QKeySequence::Copy), endKeysText(), keyText(QKeySequence::HelpContents)));
}

void TMainForm::describeForScreenReaders()
{
    m_ui->BpsSel->setAccessibleName(tr("Bit rate"));
    announceCurrentItem(m_ui->ComSel);
    announceCurrentItem(m_ui->BpsSel);
    m_ui->SaveDirName->setAccessibleName(tr("Save folder"));
    m_ui->mviewer->setAccessibleName(tr("Received picture"));
    m_ui->mviewer->setDescriber([this] { return pictureDescription(); });
}

QString TMainForm::pictureDescription() const
{
    const QSize size = m_renderer.viewer().size();
    const qint64 announced = m_reception.progress().announcedLines();
    const qint64 received = m_reception.progress().linesReceived();
    if (announced == 0 && received == 0)
        return tr("%1 x %2 pixels, no picture received yet").arg(size.width()).arg(size.height());
    return tr("%1 x %2 pixels, %3 of %4 lines received")
        .arg(size.width())
        .arg(size.height())
        .arg(received)
        .arg(announced);
}

QString TMainForm::helpText() const
{
    const QString readme =
        QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/" LUMIDEX_DOC_FROM_BIN "/README.md"));
    QStringList lines{tr("Lumidex %1").arg(QCoreApplication::applicationVersion()),
                      QString(),
                      tr("Keys:"),
                      tr("Tab, Shift+Tab: move between the controls; Space: press the button"),
                      tr("%1: save the last picture under a name you choose").arg(keyText(QKeySequence::Save)),
                      tr("%1: copy the last picture to the clipboard").arg(keyText(QKeySequence::Copy)),
                      tr("%1: end Lumidex (the settings are kept)").arg(endKeysText()),
                      tr("Menu key, Shift+F10: the menu of the picture or of the port list"),
                      tr("%1: this help").arg(keyText(QKeySequence::HelpContents)),
                      QString(),
                      tr("The manual: man lumidex"),
                      tr("The README: %1").arg(readme),
                      QString(),
                      tr("Lumidex is free software under the MIT licence.")};
    return lines.join(QLatin1Char('\n'));
}

void TMainForm::showHelp()
{
    m_dialogs.showHelp(this, helpText());
}
