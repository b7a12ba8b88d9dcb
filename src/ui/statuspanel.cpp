// SPDX-License-Identifier: MIT
#include "statuspanel.h"

#include "announcer.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>

namespace {
// Gives the panel the status bar role in place of a label's. Qt offers the factory other classes
// too; null tells it to look further.
QAccessibleInterface *statusBarInterface(const QString &className, QObject *object)
{
    if (className == QLatin1String("StatusPanel") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::StatusBar);
    return nullptr;
}

// Counts from the first call, so a reading is never negative and -1 is free to mean "no progress
// spoken yet" in m_spokenProgressAt.
[[nodiscard]] qint64 monotonicMs()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

// An accessible name given once per change: a label with a name of its own sends no change
// events for its text.
void nameFor(QWidget *widget, const QString &name, const QString &description)
{
    // layOut() comes through here at each progress step and resize, so an unchanged name must not
    // be set again.
    if (widget->accessibleName() != name)
        widget->setAccessibleName(name);
    if (widget->accessibleDescription() != description)
        widget->setAccessibleDescription(description);
}

const QString Separator = QStringLiteral(" — ");
} // namespace

StatusPanel::StatusPanel(QWidget *parent)
    : QLabel(parent)
    , m_message(new QLabel(this))
    , m_noteLabel(new QLabel(this))
    , m_announcer(new Announcer(this))
{
    // Accessibility factories are global to the process; the static makes a second panel reuse the
    // one installed.
    static const bool installed = [] {
        QAccessible::installFactory(statusBarInterface);
        return true;
    }();
    Q_UNUSED(installed);
    m_message->setObjectName(QStringLiteral("messageLabel"));
    m_noteLabel->setObjectName(QStringLiteral("noteLabel"));
    for (QLabel *label : {m_message, m_noteLabel}) {
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        label->setAutoFillBackground(true);
        label->setAccessibleName(tr("Status"));
        label->hide();
    }
    // A name of its own keeps QLabel's change events off: the panel sends one per change.
    m_spoken = tr("Status");
    setAccessibleName(m_spoken);
}

// Until this is called layOut() does nothing. The label's right edge is read once, here, because
// layOut() moves and resizes the label afterwards; its geometry and font must therefore be final
// before the call.
void StatusPanel::setProgressLabel(QLabel *label)
{
    m_progress = label;
    m_progressRight = label->geometry().right();
    m_progress->setAccessibleName(tr("Line progress"));
    for (QLabel *child : {m_message, m_noteLabel})
        child->setFont(label->font());
    layOut();
}

void StatusPanel::setStatusText(const QString &text)
{
    setText(text);
    // Progress spoken with an earlier text is not repeated after the new one.
    m_spokenProgress.clear();
    // With -1 the next showProgress() speaks at once instead of waiting out the interval.
    m_spokenProgressAt = -1;
    layOut();
    speakLater();
}

// Where the label's own text ends, and so where the other labels may begin. A negative indent
// means QLabel chooses one itself; half the width of an "x" is reckoned for it.
int StatusPanel::textEnd() const
{
    if (text().isEmpty())
        return contentsRect().left();
    const QFontMetrics metrics(font());
    const int shownIndent = indent() >= 0 ? indent() : metrics.horizontalAdvance(QLatin1Char('x')) / 2;
    return contentsRect().left() + shownIndent + metrics.horizontalAdvance(text());
}

void StatusPanel::showProgress(const QString &full, const QString &compact)
{
    m_progressFull = full;
    m_progressCompact = compact;
    layOut();
    // The display follows each call, but speech is held to one progress text per SpokenProgressMs.
    // A clock set in m_clock must not return negative times, which would read as "not spoken yet".
    const qint64 now = m_clock ? m_clock() : monotonicMs();
    if (m_spokenProgressAt < 0 || now - m_spokenProgressAt >= SpokenProgressMs) {
        m_spokenProgress = full;
        m_spokenProgressAt = now;
        speakLater();
    }
}

void StatusPanel::hideProgress()
{
    // Asked at every step of reception outside a picture's lines.
    if (m_progressFull.isEmpty())
        return;
    m_progressFull.clear();
    m_progressCompact.clear();
    m_spokenProgress.clear();
    m_spokenProgressAt = -1;
    layOut();
    speakLater();
}

// An empty `failure` means there is none, which is how clearSaveFailure() removes it. The four
// values are replaced together, so no reason or hint of an earlier failure stays behind.
void StatusPanel::setSaveFailure(const QString &failure, const QString &reason, const QString &folder,
                                 const QString &hint)
{
    m_failure = failure;
    m_failureReason = reason;
    m_failureFolder = folder;
    m_failureHint = hint;
    layOut();
    speakLater();
}

void StatusPanel::setSaveFailureHint(const QString &hint)
{
    // A hint belongs to a failure already set; without one it is dropped, not kept for the next.
    if (m_failure.isEmpty() || m_failureHint == hint)
        return;
    m_failureHint = hint;
    layOut();
    speakLater();
}

void StatusPanel::clearSaveFailure()
{
    setSaveFailure({}, {}, {}, {});
}

// Leaves a failure in place, and message() goes on showing that until clearSaveFailure().
void StatusPanel::setLastSaved(const QString &path)
{
    m_lastSaved = path;
    layOut();
    speakLater();
}

void StatusPanel::setEndingMessage(const QString &message)
{
    m_ending = message;
    layOut();
    speakLater();
}

void StatusPanel::showNote(const QString &note)
{
    if (note == m_note)
        return;
    m_note = note;
    layOut();
    speakLater();
}

void StatusPanel::announce(const QString &text)
{
    m_announcer->announce(text);
}

// One message at a time: the ending outranks a failure, which outranks the last saved file. The
// text is whole, never shortened to the room there is, since speech and accessible names use it
// too.
QString StatusPanel::message() const
{
    if (!m_ending.isEmpty())
        return m_ending;
    if (!m_failure.isEmpty())
        return failureText(m_failureFolder);
    if (!m_lastSaved.isEmpty())
        return tr("saved %1").arg(QFileInfo(m_lastSaved).fileName());
    return {};
}

QString StatusPanel::failureText(const QString &folder, const QString &hint) const
{
    // Beside the same designed text on the left, only why; after the next status, both.
    QStringList parts;
    // With failure "F", reason "disk full" and folder "/a/", this gives "disk full: /a/" while the
    // status text is "F", and "F — disk full: /a/" once it is another.
    if (text() != m_failure)
        parts << m_failure;
    parts << (folder.isEmpty() ? m_failureReason : QStringLiteral("%1: %2").arg(m_failureReason, folder));
    if (!hint.isEmpty())
        parts << hint;
    parts.removeAll(QString());
    return parts.join(Separator);
}

QString StatusPanel::messageToolTip() const
{
    // Tests the same order as message(), so the full path appears only where the message is the
    // saved file's name.
    if (m_ending.isEmpty() && m_failure.isEmpty() && !m_lastSaved.isEmpty())
        return QDir::toNativeSeparators(m_lastSaved);
    return message();
}

// Shares out the room between the status text and the recorded right edge. Progress takes its
// place first, at the right; the message follows the status text; the note gets the rest. `left`
// and `right` close in as each is placed, so the order of the three blocks decides who gives way.
void StatusPanel::layOut()
{
    if (!m_progress)
        return;
    const QFontMetrics metrics(m_progress->font());
    const int gap = 2 * metrics.horizontalAdvance(QLatin1Char(' '));
    const int least = metrics.horizontalAdvance(QStringLiteral("x…"));
    int left = textEnd() + gap;
    // QRect::right() is the last pixel inside, so one more makes `right` exclusive: a label at
    // 200, 100 wide, has right() 299 and the limit is 300.
    int right = m_progressRight + 1;

    // The progress, at the right end, in the shorter form where the full one does not fit.
    QString progress = m_progressFull;
    if (metrics.horizontalAdvance(progress) + 1 > right - left)
        progress = m_progressCompact;
    // Neither form fits, or there is no progress: `right` then stays put and the message may use
    // that room.
    if (progress.isEmpty() || metrics.horizontalAdvance(progress) + 1 > right - left) {
        m_progress->hide();
    } else {
        const int width = metrics.horizontalAdvance(progress) + 1;
        m_progress->setGeometry(right - width, m_progress->y(), width, m_progress->height());
        m_progress->setText(progress);
        m_progress->show();
        right = m_progress->x() - gap;
    }

    // The message, next to the status text, as much of it as fits.
    const QString whole = message();
    if (whole.isEmpty() || right - left < least) {
        m_message->hide();
    } else {
        QString shown = whole;
        const int room = right - left;
        if (m_ending.isEmpty() && !m_failure.isEmpty() && metrics.horizontalAdvance(whole) > room) {
            // The folder gives way first, from its start, so that the reason and the folder's
            // own name stay readable; where even its name does not fit, the hint goes (the
            // tooltip keeps it).
            const QString lastPart = QStringLiteral("…/") + m_failureFolder.section(QLatin1Char('/'), -2);
            QString hint = m_failureHint;
            // Takes `hint` by reference, so the call after hint.clear() counts the room the hint
            // gave up. The ": " is counted apart because failureText() leaves it out when the
            // folder is empty.
            const auto folderRoom = [&] {
                return room - metrics.horizontalAdvance(failureText(QString(), hint))
                    - metrics.horizontalAdvance(QStringLiteral(": "));
            };
            if (folderRoom() < metrics.horizontalAdvance(lastPart))
                hint.clear();
            // The room is negative when the reason alone is too long; 0 stands in for it, and the
            // cut from the right below then shortens the whole.
            shown = failureText(metrics.elidedText(m_failureFolder, Qt::ElideLeft, qMax(folderRoom(), 0)), hint);
        }
        shown = metrics.elidedText(shown, Qt::ElideRight, room);
        const int width = std::min(metrics.horizontalAdvance(shown) + 1, room);
        m_message->setGeometry(left, m_progress->y(), width, m_progress->height());
        m_message->setText(shown);
        m_message->setToolTip(messageToolTip());
        m_message->show();
        left += width + gap;
    }
    // Set even when the label is hidden or its text cut, so that the accessible name holds the
    // whole message.
    nameFor(m_message, whole.isEmpty() ? tr("Status") : whole, messageToolTip());

    // The note, in what is left.
    m_noteLabel->setToolTip(m_note);
    if (m_note.isEmpty() || right - left < least) {
        m_noteLabel->hide();
    } else {
        m_noteLabel->setGeometry(left, m_progress->y(), right - left, m_progress->height());
        m_noteLabel->setText(metrics.elidedText(m_note, Qt::ElideRight, right - left));
        m_noteLabel->show();
    }
    nameFor(m_noteLabel, m_note.isEmpty() ? tr("Status") : m_note, m_note);
}

void StatusPanel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    // The status text's end may move with the contents rectangle; the right limit stays the one
    // setProgressLabel() recorded.
    layOut();
}

// Gathers the changes of one turn of the event loop into one spoken name: clearSaveFailure()
// followed by setLastSaved() asks twice, and speak() runs once, with both done. The timer is bound
// to the panel and does not fire after it is gone.
void StatusPanel::speakLater()
{
    if (std::exchange(m_speakPending, true))
        return;
    QTimer::singleShot(0, this, [this] {
        m_speakPending = false;
        speak();
    });
}

void StatusPanel::speak()
{
    // Uses m_spokenProgress, not m_progressFull, or each line received would change the name and
    // be read out.
    QStringList parts{text(), message(), m_note, m_spokenProgress};
    parts.removeAll(QString());
    QString spoken = parts.join(Separator);
    // The name must not be empty: QLabel would then send events for its text again.
    if (spoken.isEmpty())
        spoken = tr("Status");
    if (m_progress)
        nameFor(m_progress, m_spokenProgress.isEmpty() ? tr("Line progress") : m_spokenProgress, QString());
    if (spoken == m_spoken)
        return;
    m_spoken = spoken;
    // Sends the status bar's one name change event.
    setAccessibleName(spoken);
}
