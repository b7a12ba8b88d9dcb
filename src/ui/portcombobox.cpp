// SPDX-License-Identifier: MIT
#include "portcombobox.h"

#include "accessibility.h"

#include "settings/inifile.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QActionGroup>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QStyledItemDelegate>

#include <algorithm>

namespace {

// The popup's rows: "COM2  FT232R USB UART (ttyUSB0)". The closed list keeps the name alone.
class PortItemDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // The device is added only to the text being drawn and measured. The item's own text must
    // remain the bare port name, because deviceFor() is asked with it. The base call goes first,
    // as it fills in the text that is extended here.
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        const QString device = index.data(PortComboBox::DeviceLabelRole).toString();
        if (!device.isEmpty())
            option->text += QStringLiteral("  ") + device;
    }
};

// The list's own accessible face: called "Port", with the device it stands for as its
// description.
class PortListAccessible : public DropDownListAccessible
{
public:
    explicit PortListAccessible(PortComboBox *list)
        : DropDownListAccessible(list)
    {
    }

    // The description is read from the current row on each request, so it is as fresh as the last
    // refreshDevices() and empty before the first one. Other kinds of text are left to the base
    // class.
    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name:
            return PortComboBox::tr("Port");
        case QAccessible::Description:
            return list()->itemData(list()->currentIndex(), PortComboBox::DeviceLabelRole).toString();
        default:
            return DropDownListAccessible::text(t);
        }
    }
};

// Qt offers each factory the class names of an object, and nullptr leaves the object to the
// others. The name check is what makes the cast valid, so it must change along with the class
// name.
QAccessibleInterface *portListAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String("PortComboBox") && object && object->isWidgetType())
        return new PortListAccessible(static_cast<PortComboBox *>(object));
    return nullptr;
}

// "FT232R USB UART (ttyUSB0)": what it is and its name under /dev; the path where nothing is
// known.
QString deviceLabel(const SerialDevice &device)
{
    if (device.description.isEmpty())
        return device.path;
    const QString devices = QStringLiteral("/dev/");
    // Only the leading "/dev/" is cut: "/dev/pts/3" becomes "pts/3", and a path elsewhere stays
    // whole.
    const QString name = device.path.startsWith(devices) ? device.path.mid(devices.size()) : device.path;
    return QStringLiteral("%1 (%2)").arg(device.description, name);
}

} // namespace

PortComboBox::PortComboBox(QWidget *parent)
    : QComboBox(parent)
{
    // The factory serves the whole process, so the static local installs it with the first list
    // only, however many lists are made.
    static const bool accessibleFaceInstalled = [] {
        QAccessible::installFactory(portListAccessible);
        return true;
    }();
    (void)accessibleFaceInstalled;
    // A combo box does not take ownership of its delegate; the parent given here deletes it.
    setItemDelegate(new PortItemDelegate(this));
    connect(this, &QComboBox::currentIndexChanged, this, &PortComboBox::showCurrentToolTip);
}

// The port map is not owned and must outlive its use here; the lister is shared. No texts are
// updated by this call: that takes namePortDevices() or refreshDevices().
void PortComboBox::setDevices(PortMap *portMap, std::shared_ptr<const SerialDeviceLister> devices)
{
    m_portMap = portMap;
    m_devices = std::move(devices);
}

void PortComboBox::setDevicePathPrompt(std::function<QString(const QString &)> prompt)
{
    m_prompt = std::move(prompt);
}

// Without a port map each name stands for its default device, so the list works before
// setDevices() too.
QString PortComboBox::deviceFor(const QString &portName) const
{
    return m_portMap ? m_portMap->deviceFor(portName) : PortMap::defaultDevice(portName);
}

void PortComboBox::showCurrentToolTip()
{
    // With no current row the data is empty, which clears the tooltip.
    setToolTip(itemData(currentIndex(), Qt::ToolTipRole).toString());
}

// DeviceLabelRole is left alone, so the popup's device column comes only from refreshDevices().
void PortComboBox::namePortDevices()
{
    for (int i = 0; i < count(); ++i) {
        const QString device = deviceFor(itemText(i));
        setItemData(i, device, Qt::ToolTipRole);
        setItemData(i, itemText(i) + QStringLiteral("  ") + device, Qt::AccessibleTextRole);
    }
    showCurrentToolTip();
}

void PortComboBox::refreshDevices()
{
    // Besides giving plain names, this return keeps toolTipFor() and labelFor() from being reached
    // without a lister, which both use unchecked.
    if (!m_devices) {
        namePortDevices();
        return;
    }
    // Listed once for all rows, so they describe the same moment and the system is not searched
    // again for each name.
    const QList<SerialDevice> present = m_devices->presentDevices();
    for (int i = 0; i < count(); ++i) {
        const QString device = deviceFor(itemText(i));
        setItemData(i, toolTipFor(device, present), Qt::ToolTipRole);
        const QString label = labelFor(device, present);
        setItemData(i, label, DeviceLabelRole);
        // A screen reader reads the popup's rows as they are shown.
        setItemData(i, itemText(i) + QStringLiteral("  ") + label, Qt::AccessibleTextRole);
    }
    showCurrentToolTip();
}

QString PortComboBox::toolTipFor(const QString &device, const QList<SerialDevice> &present) const
{
    if (const std::optional<SerialDevice> listed = findDevice(present, device)) {
        const QString summary = listed->summary();
        return summary.isEmpty() ? tr("%1\npresent").arg(device) : tr("%1\npresent: %2").arg(device, summary);
    }
    if (m_devices->hasNoUart(device))
        return tr("%1\nthere, but the system found no UART behind it").arg(device);
    // A pseudo-terminal, or a port the system does not count as a serial device.
    if (QFileInfo::exists(device))
        return tr("%1\nthere, but not listed as a serial device").arg(device);
    // An adapter that is plugged in without a port is why the device is missing, most likely.
    QStringList lines{tr("%1\nnot present").arg(device)};
    const QList<PortlessAdapter> portless = m_devices->portlessAdapters();
    for (const PortlessAdapter &adapter : portless)
        lines << adapter.reason();
    return lines.join(QLatin1Char('\n'));
}

// Takes the same branches in the same order as toolTipFor(), so that popup and tooltip agree about
// a device; change the two together.
QString PortComboBox::labelFor(const QString &device, const QList<SerialDevice> &present) const
{
    if (const std::optional<SerialDevice> listed = findDevice(present, device))
        return deviceLabel(*listed);
    if (m_devices->hasNoUart(device))
        return tr("%1 (no UART)").arg(device);
    if (QFileInfo::exists(device))
        return device;
    return tr("%1 (not present)").arg(device);
}

void PortComboBox::showPopup()
{
    // Presence changes with plugging.
    refreshDevices();
    // Wide enough for the devices beside the names; the closed list keeps its width.
    const int rows = view()->sizeHintForColumn(0) + 2 * view()->frameWidth() + 8;
    // The size hint includes the device labels, which is why the refresh comes first. Rows needing
    // 260 pixels under a list 80 wide give a popup of 260; short rows still fill the list's width.
    view()->setMinimumWidth(std::max(rows, width()));
    QComboBox::showPopup();
}

bool PortComboBox::event(QEvent *event)
{
    // The base class shows whatever tooltip is set, so it has to be renewed before the event is
    // passed on.
    if (event->type() == QEvent::ToolTip)
        refreshDevices();
    return QComboBox::event(event);
}

void PortComboBox::contextMenuEvent(QContextMenuEvent *event)
{
    // A request from the keyboard has no useful mouse position, so the menu opens at the list's
    // lower left corner.
    const bool fromKeyboard = event->reason() == QContextMenuEvent::Keyboard;
    showPortMenu(fromKeyboard ? mapToGlobal(rect().bottomLeft()) : event->globalPos(), fromKeyboard);
    event->accept();
}

void PortComboBox::keyPressEvent(QKeyEvent *event)
{
    // Not every window system turns these into a context-menu request.
    const bool menuKey = event->key() == Qt::Key_Menu && event->modifiers() == Qt::NoModifier;
    const bool shiftF10 = event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier;
    if (menuKey || shiftF10) {
        showPortMenu(mapToGlobal(rect().bottomLeft()), true);
        event->accept();
        return;
    }
    QComboBox::keyPressEvent(event);
}

void PortComboBox::showPortMenu(const QPoint &globalPosition, bool fromKeyboard)
{
    // The Menu key may come as a key and as a menu request: one menu.
    if (m_menu && m_menu->isVisible())
        return;
    const QString portName = currentText();
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    m_menu = menu;
    QMenu *assign = menu->addMenu(tr("Assign device"));
    assign->setEnabled(!portName.isEmpty());
    const QList<SerialDevice> present = m_devices ? m_devices->presentDevices() : QList<SerialDevice>{};
    if (present.isEmpty())
        assign->addAction(tr("No serial device found"))->setEnabled(false);
    const std::optional<SerialDevice> current = findDevice(present, deviceFor(portName));
    // A port name stands for one device: the entries are marked as alternatives.
    auto *choices = new QActionGroup(assign);
    for (const SerialDevice &device : present) {
        const QString summary = device.summary();
        QAction *choice =
            assign->addAction(summary.isEmpty() ? device.path : QStringLiteral("%1 (%2)").arg(summary, device.path));
        choice->setActionGroup(choices);
        choice->setCheckable(true);
        choice->setChecked(current && current->path == device.path);
        // The stable name follows the adapter to another USB socket and across reboots.
        connect(choice, &QAction::triggered, this,
                [this, portName, device] { assignDevice(portName, device.preferredPath()); });
    }
    // Adapters plugged in without a port are listed with the devices, not to be chosen: their
    // tooltips say why and what to do.
    const QList<PortlessAdapter> portless = m_devices ? m_devices->portlessAdapters() : QList<PortlessAdapter>{};
    for (const PortlessAdapter &adapter : portless) {
        QAction *entry = assign->addAction(adapter.shortReason());
        entry->setEnabled(false);
        entry->setToolTip(adapter.reason());
    }
    assign->setToolTipsVisible(!portless.isEmpty());
    assign->addSeparator();
    connect(assign->addAction(tr("Other device…")), &QAction::triggered, this,
            [this, portName] { askForOtherDevice(portName); });
    menu->popup(globalPosition);
    // From the keyboard the devices are open at once, for the arrow keys; once the menu is up,
    // so that the submenu is the popup the keys go to.
    if (fromKeyboard)
        menu->setActiveAction(assign->menuAction());
}

void PortComboBox::askForOtherDevice(const QString &portName)
{
    const QString current = deviceFor(portName);
    QString path;
    if (m_prompt) {
        path = m_prompt(current);
    } else {
        bool accepted = false;
        path = QInputDialog::getText(this, tr("Other device"),
                                     tr("The device %1 stands for: a serial port, a pseudo-terminal (/dev/pts/…), "
                                        "a Bluetooth link (/dev/rfcomm0) or a link to one:")
                                         .arg(portName),
                                     QLineEdit::Normal, current, &accepted);
        if (!accepted)
            path.clear();
    }
    path = path.trimmed();
    if (path.isEmpty())
        return;
    // The settings file keeps one value a line: such a name could never be remembered.
    if (!fitsSettingsFile(path)) {
        emit deviceRefused(tr("The device name “%1” holds a line break, so Lumidex could not remember it. Give a "
                              "name without one (a link to the device, say).")
                               .arg(path));
        return;
    }
    if (!isCharacterDevice(path)) {
        emit deviceRefused(QFileInfo::exists(path)
                               ? tr("%1 is not a character device, so it cannot be a serial port.").arg(path)
                               : tr("%1: no such device.").arg(path));
        return;
    }
    assignDevice(portName, path);
}

void PortComboBox::assignDevice(const QString &portName, const QString &device)
{
    if (m_portMap)
        m_portMap->assign(portName, device);
    // The key is the first four characters in capitals, so "com3" and "COM3" share one entry. That
    // suffices for names with a single digit, as "COM1" to "COM8" have. A second assignment
    // replaces the first.
    m_assignments.insert(portName.left(4).toUpper(), device.trimmed());
    // The texts are renewed and the assignment is stored before the signal, so its receivers find
    // both up to date.
    refreshDevices();
    emit assigned();
}

void PortComboBox::beginFirstRun()
{
    m_firstRun = true;
    if (!m_devices || !m_portMap || currentText().isEmpty())
        return;
    const QList<SerialDevice> adapters = usbAdapters(m_devices->presentDevices());
    if (adapters.size() != 1)
        return;
    // Shown, not kept: the adapter may be gone, or another, by the time Start is pressed.
    m_proposedPort = currentText().left(4).toUpper();
    m_deviceBeforeProposal = m_portMap->deviceFor(m_proposedPort);
    m_portMap->assign(m_proposedPort, adapters.first().preferredPath());
    refreshDevices();
}

void PortComboBox::takeSoleAdapter()
{
    // A choice of the user's own, made in this run, stands.
    if (!m_firstRun || !m_assignments.isEmpty() || !m_devices || currentText().isEmpty())
        return;
    if (!m_proposedPort.isEmpty()) {
        if (m_portMap)
            m_portMap->assign(m_proposedPort, m_deviceBeforeProposal);
        m_proposedPort.clear();
        refreshDevices();
    }
    const QList<SerialDevice> adapters = usbAdapters(m_devices->presentDevices());
    if (adapters.size() != 1)
        return;
    m_autoAssigned = currentText().left(4).toUpper();
    assignDevice(m_autoAssigned, adapters.first().preferredPath());
}

QString PortComboBox::startNote(const QString &portName) const
{
    if (!m_devices)
        return {};
    const QString device = deviceFor(portName);
    const QList<SerialDevice> present = m_devices->presentDevices();
    const QList<SerialDevice> adapters = usbAdapters(present);
    if (m_devices->hasNoUart(device) && !adapters.isEmpty())
        return tr("no UART at %1; try %2").arg(device, deviceLabel(adapters.first()));
    // A device assigned in this run, by the first run's choice or by hand, is the one in use.
    const QString port = portName.left(4).toUpper();
    if (!device.isEmpty() && m_assignments.contains(port) && m_assignments.value(port) == device) {
        const std::optional<SerialDevice> used = findDevice(present, device);
        return tr("device used: %1").arg(used ? deviceLabel(*used) : device);
    }
    if (m_firstRun && m_autoAssigned.isEmpty() && !findDevice(adapters, device)) {
        if (adapters.isEmpty()) {
            const QList<PortlessAdapter> portless = m_devices->portlessAdapters();
            if (!portless.isEmpty())
                return portless.first().shortReason();
            return tr("no USB adapter found: is the cable charge-only? Or use Assign device (Menu key)");
        }
        return tr("%n USB adapters: choose one with Assign device (Menu key)", "", int(adapters.size()));
    }
    return {};
}

QString PortComboBox::howToChoose(const QString &portName) const
{
    const QList<SerialDevice> present = m_devices ? m_devices->presentDevices() : QList<SerialDevice>{};
    if (findDevice(present, deviceFor(portName)))
        return {};
    // Said for the keyboard as for the mouse: the menu opens from either.
    const QString howTo = tr("To use another device, choose \"Assign device\" in the port list's menu (Menu key "
                             "or Shift+F10 on the list): %1 then stands for the device you pick.")
                              .arg(portName);
    if (present.isEmpty()) {
        // An adapter plugged in without a port is told in the details, with why.
        const bool portless = m_devices && !m_devices->portlessAdapters().isEmpty();
        return (portless ? tr("No serial device is present.") : nothingPluggedInAdvice()) + QLatin1Char(' ') + howTo;
    }
    return howTo;
}

QString PortComboBox::devicesPresentList(const QString &portName) const
{
    const QList<SerialDevice> present = m_devices ? m_devices->presentDevices() : QList<SerialDevice>{};
    if (findDevice(present, deviceFor(portName)))
        return {};
    QStringList lines;
    if (!present.isEmpty()) {
        lines << tr("Serial devices present:");
        for (const SerialDevice &device : present)
            lines << QStringLiteral("  ") + device.listLine();
    }
    // Adapters plugged in without a port, or, with no adapter at all, what to check.
    const QList<PortlessAdapter> portless = m_devices ? m_devices->portlessAdapters() : QList<PortlessAdapter>{};
    for (const PortlessAdapter &adapter : portless)
        lines << adapter.reason();
    return lines.join(QLatin1Char('\n'));
}
