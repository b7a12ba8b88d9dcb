// SPDX-License-Identifier: MIT
#include "accessibility.h"

#include "viewerwidget.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>

namespace {

// Gives Qt's accessibility layer its own interfaces for a few widget classes, all handed out by
// one factory function. Qt asks the factory with a class name and an object; it answers with an
// interface for the main form, the viewer, a drop-down list that is not editable or a read-only
// line edit, and with null otherwise. The interfaces keep no copy of a widget's text or state but
// read the widget at each query. The factory must be installed before Qt first asks for such a
// widget's interface, because Qt caches the one it gets.
class ViewerAccessible : public QAccessibleWidget
{
public:
    explicit ViewerAccessible(ViewerWidget *viewer)
        : QAccessibleWidget(viewer, QAccessible::Graphic)
    {
    }

    [[nodiscard]] QString text(QAccessible::Text kind) const override
    {
        // A description set on the widget itself wins; the viewer's own is the answer only while
        // that is empty.
        if (kind == QAccessible::Description && widget()->accessibleDescription().isEmpty())
            return static_cast<const ViewerWidget *>(widget())->description();
        return QAccessibleWidget::text(kind);
    }
};

// A line edit made read-only: its text can be read, selected and copied, not changed.
class ReadOnlyFieldAccessible : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit ReadOnlyFieldAccessible(QLineEdit *edit)
        : QAccessibleWidget(edit, QAccessible::EditableText)
    {
    }

    [[nodiscard]] QAccessible::State state() const override
    {
        // The base class fills in focus, visibility and the like first. The two editing flags are
        // then set as opposites, read afresh so that they follow a later setReadOnly().
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = edit()->isReadOnly();
        state.editable = !state.readOnly;
        state.selectableText = true;
        return state;
    }

    [[nodiscard]] QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value)
            return edit()->text();
        return QAccessibleWidget::text(kind);
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast must come before the conversion to void: the text interface is the second base
        // class, so its address differs from that of this object, and the caller turns the pointer
        // straight back into a text interface.
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    void selection(int selectionIndex, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
        // A line edit has at most one selection, so only index 0 can name it. Any other index, or
        // no selection, leaves the empty range 0 to 0.
        if (selectionIndex == 0 && edit()->hasSelectedText()) {
            *startOffset = edit()->selectionStart();
            *endOffset = edit()->selectionEnd();
        }
    }
    [[nodiscard]] int selectionCount() const override { return edit()->hasSelectedText() ? 1 : 0; }
    // With a single selection to hold, adding one replaces what was selected.
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int) override { edit()->deselect(); }
    void setSelection(int, int startOffset, int endOffset) override
    {
        // The end offset is exclusive, while QLineEdit wants a length: offsets 2 and 5 select 3
        // characters from position 2.
        edit()->setSelection(startOffset, endOffset - startOffset);
    }
    [[nodiscard]] int cursorPosition() const override { return edit()->cursorPosition(); }
    void setCursorPosition(int position) override { edit()->setCursorPosition(position); }
    [[nodiscard]] QString text(int startOffset, int endOffset) const override
    {
        return edit()->text().mid(startOffset, endOffset - startOffset);
    }
    [[nodiscard]] int characterCount() const override { return int(edit()->text().size()); }
    [[nodiscard]] QRect characterRect(int offset) const override
    {
        const QString text = edit()->text();
        // The position behind the last character is a valid cursor position but holds no
        // character, so it gets an empty rectangle too.
        if (offset < 0 || offset >= text.size())
            return {};
        const QFontMetrics metrics(edit()->font());
        const QRect area = edit()->contentsRect();
        const QPoint topLeft(area.left() + metrics.horizontalAdvance(text.left(offset)),
                             area.top() + (area.height() - metrics.height()) / 2);
        return {edit()->mapToGlobal(topLeft), QSize(metrics.horizontalAdvance(text.at(offset)), metrics.height())};
    }
    [[nodiscard]] int offsetAtPoint(const QPoint &point) const override
    {
        // Accessibility works in screen coordinates, the line edit in its own. A point outside the
        // widget must give -1, so it is tested before a cursor position is looked up.
        const QPoint local = edit()->mapFromGlobal(point);
        return edit()->rect().contains(local) ? edit()->cursorPositionAt(local) : -1;
    }
    void scrollToSubstring(int, int) override { }
    [[nodiscard]] QString attributes(int, int *startOffset, int *endOffset) const override
    {
        *startOffset = 0;
        *endOffset = characterCount();
        // No formatting to report: the range set above makes the whole text one run.
        return {};
    }

private:
    [[nodiscard]] QLineEdit *edit() const { return static_cast<QLineEdit *>(widget()); }
};

// Qt tries the class name of the object and then those of its base classes, so a subclass of
// QComboBox gets here as well. The name that matched is what makes each static_cast below valid.
QAccessibleInterface *interfaceFor(const QString &className, QObject *object)
{
    if (className == QLatin1String("TMainForm"))
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Window);
    if (className == QLatin1String("ViewerWidget"))
        return new ViewerAccessible(static_cast<ViewerWidget *>(object));
    // Made for every list, named or not: the first query may come before the name is given.
    if (className == QLatin1String("QComboBox")) {
        auto *list = static_cast<QComboBox *>(object);
        // An editable list falls through to the null at the end and keeps Qt's interface, since
        // the one here offers its text as read-only.
        if (!list->isEditable())
            return new DropDownListAccessible(list);
    }
    if (className == QLatin1String("QLineEdit")) {
        auto *edit = static_cast<QLineEdit *>(object);
        if (edit->isReadOnly())
            return new ReadOnlyFieldAccessible(edit);
    }
    // Qt's own interface.
    return nullptr;
}

} // namespace

void installAccessibleInterfaces()
{
    // The initialiser of a local static runs on the first call only, so later calls register
    // nothing.
    static const bool installed = [] {
        QAccessible::installFactory(interfaceFor);
        return true;
    }();
    Q_UNUSED(installed);
}

DropDownListAccessible::DropDownListAccessible(QComboBox *list)
    : QAccessibleWidget(list, QAccessible::ComboBox)
{
}

QComboBox *DropDownListAccessible::list() const
{
    return static_cast<QComboBox *>(widget());
}

// The value is the current item in every case. The name is too, but only until the list has an
// accessible name, which the base class then returns.
QString DropDownListAccessible::text(QAccessible::Text t) const
{
    // Without a name of its own, a list is called after its item, as Qt's own interface does.
    if (t == QAccessible::Value || (t == QAccessible::Name && list()->accessibleName().isEmpty()))
        return list()->currentText();
    return QAccessibleWidget::text(t);
}

QAccessible::State DropDownListAccessible::state() const
{
    QAccessible::State s = QAccessibleWidget::state();
    s.expandable = true;
    // The popup's view is visible just while the popup is open, so it tells expanded from
    // collapsed.
    s.expanded = list()->view()->isVisible();
    s.collapsed = !s.expanded;
    s.hasPopup = true;
    return s;
}

int DropDownListAccessible::childCount() const
{
    return 1;
}

QAccessibleInterface *DropDownListAccessible::child(int index) const
{
    // Index 0 is the one valid index, matching childCount() and indexOfChild().
    return index == 0 ? QAccessible::queryAccessibleInterface(list()->view()) : nullptr;
}

int DropDownListAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    // Compared by the object behind the interface; null or a foreign child gives -1.
    return child && child->object() == list()->view() ? 0 : -1;
}

QStringList DropDownListAccessible::actionNames() const
{
    // Both names added here are handled in doAction(); a further one needs a branch there.
    return QAccessibleWidget::actionNames() << showMenuAction() << pressAction();
}

void DropDownListAccessible::doAction(const QString &actionName)
{
    if (actionName == showMenuAction() || actionName == pressAction())
        list()->showPopup();
    else
        QAccessibleWidget::doAction(actionName);
}

void *DropDownListAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // As in the read-only field, the pointer must be that of the text interface base, not of the
    // object.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

QString DropDownListAccessible::text(int startOffset, int endOffset) const
{
    // Offsets 1 and 4 give the three characters from position 1.
    return list()->currentText().mid(startOffset, endOffset - startOffset);
}

int DropDownListAccessible::characterCount() const
{
    return int(list()->currentText().size());
}

QString DropDownListAccessible::attributes(int, int *startOffset, int *endOffset) const
{
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
}

// The list is also the context object of the connection, so the connection ends with the list and
// the captured pointer is not used after it.
void announceCurrentItem(QComboBox *list)
{
    QObject::connect(list, &QComboBox::currentIndexChanged, list, [list](int index) {
        // The index is -1 when no item is current. A change made while the focus is elsewhere
        // stays unspoken, and without an active accessibility client the lookups are spared.
        if (index < 0 || !list->hasFocus() || !QAccessible::isActive())
            return;
        QAccessibleInterface *popup = QAccessible::queryAccessibleInterface(list->view());
        // Each step of the lookup may yield null, which ends in no event. The list has one column,
        // so the item's row is the index and its column 0.
        QAccessibleTableInterface *table = popup ? popup->tableInterface() : nullptr;
        QAccessibleInterface *item = table ? table->cellAt(index, 0) : nullptr;
        if (!item)
            return;
        // Only the event names the item as focused; the keyboard focus stays on the list. The
        // event can live on the stack because updateAccessibility() does not take ownership.
        QAccessibleEvent focus(item, QAccessible::Focus);
        QAccessible::updateAccessibility(&focus);
    });
}
