// SPDX-License-Identifier: MIT
// What a screen reader is told about the windows where Qt's own accessible interfaces say too
// little: the main window is a window (a plain QWidget is reported as a "filler"), the viewer
// is a picture that describes what it holds, a read-only text field is reported as not
// editable (Qt 6 reports every line edit as editable), and a drop-down list that has an
// accessible name is called by it.
#pragma once

#include <QAccessibleWidget>

class QComboBox;

// Installs the interfaces above; safe to call more than once.
void installAccessibleInterfaces();

// A drop-down list (not editable) named by its accessible name: Qt's own interface names a
// combo box after its current item on this platform, whatever name it is given; without a
// name it is called so here too. The current item is its value, the popup's list its one
// child, and it opens the popup as the stock one does.
class DropDownListAccessible : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit DropDownListAccessible(QComboBox *list);

    [[nodiscard]] QComboBox *list() const;

    [[nodiscard]] QString text(QAccessible::Text t) const override;
    [[nodiscard]] QAccessible::State state() const override;
    [[nodiscard]] int childCount() const override;
    [[nodiscard]] QAccessibleInterface *child(int index) const override;
    [[nodiscard]] int indexOfChild(const QAccessibleInterface *child) const override;
    [[nodiscard]] QStringList actionNames() const override;
    void doAction(const QString &actionName) override;
    void *interface_cast(QAccessible::InterfaceType type) override;

    // The current item as read-only text, which a screen reader speaks as the list's value.
    void selection(int, int *startOffset, int *endOffset) const override { *startOffset = *endOffset = 0; }
    [[nodiscard]] int selectionCount() const override { return 0; }
    void addSelection(int, int) override { }
    void removeSelection(int) override { }
    void setSelection(int, int, int) override { }
    [[nodiscard]] int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override { }
    [[nodiscard]] QString text(int startOffset, int endOffset) const override;
    [[nodiscard]] int characterCount() const override;
    [[nodiscard]] QRect characterRect(int) const override { return {}; }
    [[nodiscard]] int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override { }
    [[nodiscard]] QString attributes(int, int *startOffset, int *endOffset) const override;
};

// Tells a screen reader of each change of the list's current item, as a focus on the new item
// of its popup list, which it speaks while the list has the focus.
void announceCurrentItem(QComboBox *list);
