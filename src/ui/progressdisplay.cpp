// SPDX-License-Identifier: MIT
#include "progressdisplay.h"

#include "statuspanel.h"

#include "reception/receptionsession.h"

#include <QLabel>

#include <utility>

// Shows the line count of the picture being received and hides it once the reception leaves the
// data phase. Each progressed signal runs update(), which shows the first text at once and folds
// later ones into the m_refresh interval through m_pending. Separately, m_tick runs tick() every
// second for the rate and the tooltip. Both timers are started by update() and stopped there when
// the phase ends.
ProgressDisplay::ProgressDisplay(ReceptionSession &reception, StatusPanel &panel, QLabel &label, QObject *parent)
    : QObject(parent)
    , m_reception(reception)
    , m_panel(panel)
    , m_label(label)
{
    m_tick.setInterval(1000);
    m_refresh.setSingleShot(true);
    m_refresh.setInterval(RefreshMs);
    connect(&m_reception, &ReceptionSession::progressed, this, &ProgressDisplay::update);
    connect(&m_tick, &QTimer::timeout, this, &ProgressDisplay::tick);
    connect(&m_refresh, &QTimer::timeout, this, [this] {
        // The flag is cleared before update() runs, so one held-back change gives one repaint. A
        // change 100 ms after a repaint thus appears at 250 ms.
        if (std::exchange(m_pending, false))
            update();
    });
}

QString ProgressDisplay::text(bool compact) const
{
    const qint64 announced = m_reception.progress().announcedLines();
    if (m_reception.progress().stalled()) {
        return (compact ? tr("stalled %1/%2") : tr("stalled at line %1 of %2"))
            .arg(m_reception.progress().linesReceived())
            .arg(announced);
    }
    return QStringLiteral("%1/%2").arg(m_reception.progress().linesReceived()).arg(announced);
}

void ProgressDisplay::show()
{
    m_panel.showProgress(text(false), text(true));
}

void ProgressDisplay::update()
{
    if (m_reception.position().phase != rsData) {
        m_tick.stop();
        m_refresh.stop();
        m_pending = false;
        m_panel.hideProgress();
        return;
    }
    // An idle tick timer marks a new start, so the previous tooltip is dropped.
    if (!m_tick.isActive()) {
        m_label.setToolTip(QString());
        m_tick.start();
    }
    // At most a few repaints a second: the text is shown at once, later changes at the end of
    // the interval.
    if (m_refresh.isActive()) {
        m_pending = true;
        return;
    }
    show();
    m_refresh.start();
}

void ProgressDisplay::tick()
{
    if (m_reception.position().phase != rsData) {
        update();
        return;
    }
    m_reception.sampleRate();
    const qint64 perSecond = m_reception.progress().bytesPerSecond();
    const QString cts =
        m_reception.clearToSend() ? tr("CTS raised") : tr("CTS low — does the cable carry the flow-control wires?");
    m_label.setToolTip(tr("%1 bytes/s\n%2").arg(perSecond).arg(cts));
    // Goes past the m_refresh interval, so a stall can appear while no progressed signal comes.
    show();
}
