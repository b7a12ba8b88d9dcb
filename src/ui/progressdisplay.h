// SPDX-License-Identifier: MIT
// The line progress of the picture under way at the right end of the status panel: shown at
// once and then at most a few times a second, the rate and the clear-to-send line in its
// tooltip every second, and a stall named as such.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class QLabel;
class ReceptionSession;
class StatusPanel;

class ProgressDisplay : public QObject
{
    Q_OBJECT

public:
    static constexpr int RefreshMs = 250;

    // `label` is the panel's progress label (StatusPanel::setProgressLabel).
    ProgressDisplay(ReceptionSession &reception, StatusPanel &panel, QLabel &label, QObject *parent);

    // Follows the reception's position: shown while a picture's lines come, hidden otherwise.
    void update();
    // Runs every second while a picture is under way: rate, line signals and stall report.
    void tick();
    void stop() { m_tick.stop(); }

private:
    [[nodiscard]] QString text(bool compact) const;
    void show();

    ReceptionSession &m_reception;
    StatusPanel &m_panel;
    QLabel &m_label;
    QTimer m_tick;
    QTimer m_refresh;
    bool m_pending = false;
};
