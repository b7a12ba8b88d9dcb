// SPDX-License-Identifier: MIT
// The port list "COM1" to "COM8": its popup shows beside each name the device it stands for
// and whether it is there, its tooltips say what the device is, and its menu ("Assign
// device…", by mouse or keyboard) lets the user choose which device a name stands for. The
// assignments made in a run are kept here until the settings are written.
#pragma once

#include "reception/serialdevices.h"
#include "serialline/portmap.h"

#include <QComboBox>
#include <QMap>
#include <QPointer>

#include <functional>
#include <memory>

class QMenu;

class PortComboBox : public QComboBox
{
    Q_OBJECT

public:
    // The popup's text beside a port name: the device and whether it is there.
    static constexpr int DeviceLabelRole = Qt::UserRole + 1;

    explicit PortComboBox(QWidget *parent = nullptr);

    // What the names stand for and what is plugged in; set before the list is used.
    void setDevices(PortMap *portMap, std::shared_ptr<const SerialDeviceLister> devices);
    // Asks the user for a device path, given the one the port stands for; empty: cancelled.
    // Unset: an input dialog.
    void setDevicePathPrompt(std::function<QString(const QString &current)> prompt);

    // The tooltips name only the device: listing the devices present takes longer than the
    // rest of the window's first frame.
    void namePortDevices();
    // Tooltips and popup texts from the devices present; made afresh whenever they show.
    void refreshDevices();

    // The port name stands for `device` from now on, and is written back with the settings.
    void assignDevice(const QString &portName, const QString &device);
    // "COM1" -> device, as assigned in this run.
    [[nodiscard]] const QMap<QString, QString> &assignments() const { return m_assignments; }

    // A first run (no settings yet): the chosen port shows the one USB adapter present, as a
    // proposal only; with none or several nothing is proposed, and Start will say how to choose.
    void beginFirstRun();
    // On a first run while the user has assigned nothing, Start asks this before it opens the
    // port: the chosen port stands for the one USB adapter present now (which may have been
    // plugged in, or swapped, since the launch), and that is kept in the settings. With none or
    // several, a proposal made at the launch is withdrawn and nothing is kept.
    void takeSoleAdapter();

    // What the status panel should say about the device of `portName` once Start opened it
    // (or tried to): the device used, a better one, how to choose; empty for nothing.
    [[nodiscard]] QString startNote(const QString &portName) const;
    // What to do when the device of `portName` could not be opened: how to choose another,
    // the devices present apart; both empty where the device is listed and the reason says
    // enough.
    [[nodiscard]] QString howToChoose(const QString &portName) const;
    [[nodiscard]] QString devicesPresentList(const QString &portName) const;

    void showPopup() override;

signals:
    // A device the user typed that cannot be a port; the text says why.
    void deviceRefused(const QString &text);
    // A port name was given a device in this run (assignments() holds it).
    void assigned();

protected:
    bool event(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void showPortMenu(const QPoint &globalPosition, bool fromKeyboard);
    void askForOtherDevice(const QString &portName);
    [[nodiscard]] QString deviceFor(const QString &portName) const;
    [[nodiscard]] QString toolTipFor(const QString &device, const QList<SerialDevice> &present) const;
    [[nodiscard]] QString labelFor(const QString &device, const QList<SerialDevice> &present) const;
    void showCurrentToolTip();

    PortMap *m_portMap = nullptr;
    std::shared_ptr<const SerialDeviceLister> m_devices;
    std::function<QString(const QString &)> m_prompt;
    QMap<QString, QString> m_assignments;
    QPointer<QMenu> m_menu;
    // The port name a first run gave the sole adapter, and whether this is a first run.
    QString m_autoAssigned;
    bool m_firstRun = false;
    // The launch's proposal: the port shown with the sole adapter, and its device before.
    QString m_proposedPort;
    QString m_deviceBeforeProposal;
};
