// SPDX-License-Identifier: MIT
#include "statuspanel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>

namespace {
QAccessibleInterface *statusBarInterface(const QString &className, QObject *object)
{
    if (className == QLatin1String("StatusPanel") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::StatusBar);
    return nullptr;
}

[[nodiscard]] qint64 monotonicMs()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

const QString Separator = QStringLiteral(" — ");
} // namespace

StatusPanel::StatusPanel(QWidget *parent)
    : QLabel(parent)
    , m_message(new QLabel(this))
{
    static const bool installed = [] {
        QAccessible::installFactory(statusBarInterface);
        return true;
    }();
    Q_UNUSED(installed);
    m_message->setObjectName(QStringLiteral("messageLabel"));
    m_message->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_message->setAutoFillBackground(true);
    m_message->hide();
    // A name of its own keeps QLabel's change events off: the panel sends one per change.
    m_spoken = tr("Status");
    setAccessibleName(m_spoken);
}

void StatusPanel::setProgressLabel(QLabel *label)
{
    m_progress = label;
    m_progressRight = label->geometry().right();
    m_message->setFont(label->font());
    m_message->setGeometry(label->x(), label->y(), 0, label->height());
}

void StatusPanel::setStatusText(const QString &text)
{
    setText(text);
    // Progress spoken with an earlier text is not repeated after the new one.
    m_spokenProgress.clear();
    m_spokenProgressAt = -1;
    layOutMessage();
    speak();
}

int StatusPanel::textEnd() const
{
    const QFontMetrics metrics(font());
    const int shownIndent = indent() >= 0 ? indent() : metrics.horizontalAdvance(QLatin1Char('x')) / 2;
    return contentsRect().left() + shownIndent + metrics.horizontalAdvance(text());
}

void StatusPanel::showProgress(const QString &full, const QString &compact, bool mustShow)
{
    // The panel's own text on its left (the header summary, the lost port) stays whole: this
    // takes only the room right of it, in a shorter form when the full one does not fit.
    QLabel *label = m_progress;
    const QFontMetrics metrics(label->font());
    const int summaryEnd = textEnd() + metrics.horizontalAdvance(QLatin1Char(' '));
    const int room = m_progressRight + 1 - summaryEnd;
    QString shown = full;
    if (metrics.horizontalAdvance(shown) > room)
        shown = compact;
    int width = metrics.horizontalAdvance(shown) + 1;
    if (width > room && !mustShow) {
        hideProgress();
        return;
    }
    if (width > room) {
        // The panel's text is too long to leave room: its tail gives way, and its tooltip
        // holds it whole.
        shown = full;
        width = std::min(metrics.horizontalAdvance(shown) + 1, m_progressRight + 1);
        setToolTip(text());
    }
    label->setGeometry(m_progressRight + 1 - width, label->y(), width, label->height());
    label->setText(shown);
    label->show();
    m_progressText = full;
    layOutMessage();
    const qint64 now = m_clock ? m_clock() : monotonicMs();
    if (m_spokenProgressAt < 0 || now - m_spokenProgressAt >= SpokenProgressMs) {
        m_spokenProgress = full;
        m_spokenProgressAt = now;
        speak();
    }
}

void StatusPanel::hideProgress()
{
    // Asked at every step of reception outside a picture's lines.
    if (m_progressText.isEmpty() && (!m_progress || m_progress->isHidden()))
        return;
    if (m_progress)
        m_progress->hide();
    m_progressText.clear();
    m_spokenProgress.clear();
    m_spokenProgressAt = -1;
    layOutMessage();
    speak();
}

void StatusPanel::setSaveFailure(const QString &failure, const QString &reason, const QString &folder,
                                 const QString &hint)
{
    m_failure = failure;
    m_failureReason = reason;
    m_failureFolder = folder;
    m_failureHint = hint;
    layOutMessage();
    speak();
}

void StatusPanel::setSaveFailureHint(const QString &hint)
{
    if (m_failure.isEmpty() || m_failureHint == hint)
        return;
    m_failureHint = hint;
    layOutMessage();
    speak();
}

void StatusPanel::clearSaveFailure()
{
    setSaveFailure({}, {}, {}, {});
}

void StatusPanel::setLastSaved(const QString &path)
{
    m_lastSaved = path;
    layOutMessage();
    speak();
}

void StatusPanel::setNote(const QString &note)
{
    m_note = note;
    layOutMessage();
    speak();
}

QString StatusPanel::message() const
{
    if (!m_note.isEmpty())
        return m_note;
    if (!m_failure.isEmpty())
        return failureText(m_failureFolder);
    if (!m_lastSaved.isEmpty())
        return tr("saved %1").arg(QFileInfo(m_lastSaved).fileName());
    return {};
}

QString StatusPanel::failureText(const QString &folder) const
{
    // Beside the same designed text on the left, only why; after the next status, both.
    QStringList parts;
    if (text() != m_failure)
        parts << m_failure;
    parts << (folder.isEmpty() ? m_failureReason : QStringLiteral("%1: %2").arg(m_failureReason, folder));
    if (!m_failureHint.isEmpty())
        parts << m_failureHint;
    parts.removeAll(QString());
    return parts.join(Separator);
}

QString StatusPanel::messageToolTip() const
{
    if (m_note.isEmpty() && m_failure.isEmpty() && !m_lastSaved.isEmpty())
        return QDir::toNativeSeparators(m_lastSaved);
    return message();
}

void StatusPanel::layOutMessage()
{
    const QString whole = message();
    if (whole.isEmpty() || !m_progress) {
        m_message->hide();
        return;
    }
    const QFontMetrics metrics(m_message->font());
    const int space = metrics.horizontalAdvance(QLatin1Char(' '));
    const int left = textEnd() + 2 * space;
    const int right = m_progress->isVisible() ? m_progress->x() - 2 * space : m_progressRight + 1;
    if (right - left < metrics.horizontalAdvance(QStringLiteral("x…"))) {
        m_message->hide();
        return;
    }
    m_message->setGeometry(left, m_progress->y(), right - left, m_progress->height());
    QString shown = whole;
    if (m_note.isEmpty() && !m_failure.isEmpty() && metrics.horizontalAdvance(whole) > right - left) {
        // The folder gives way first, in its middle: the reason and the hint stay readable.
        const int room = right - left - metrics.horizontalAdvance(failureText(QString()))
            - metrics.horizontalAdvance(QStringLiteral(": "));
        shown = failureText(metrics.elidedText(m_failureFolder, Qt::ElideMiddle, qMax(room, 0)));
    }
    m_message->setText(metrics.elidedText(shown, Qt::ElideRight, right - left));
    m_message->setToolTip(messageToolTip());
    m_message->show();
}

void StatusPanel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    layOutMessage();
}

void StatusPanel::speak()
{
    QStringList parts{text(), message(), m_spokenProgress};
    parts.removeAll(QString());
    QString spoken = parts.join(Separator);
    if (spoken.isEmpty())
        spoken = tr("Status");
    if (spoken == m_spoken)
        return;
    m_spoken = spoken;
    // Sends the status bar's one name change event.
    setAccessibleName(spoken);
}
