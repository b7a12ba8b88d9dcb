// SPDX-License-Identifier: MIT
// The status panel at the bottom of the main window. From the left: the designed status text,
// never covered or cut; one message by rank (the end waiting for saves, a save failure kept
// until a later save succeeds, the name of the last saved file); a note (about the device, the
// clipboard), which gives way to everything else and is shortened where room is short; at the
// right end, the line progress. Each part keeps a gap to the next, so texts never run
// together, and what is shown shortened is whole in its tooltip and accessible description.
//
// For a screen reader it is a status bar whose name is what it shows, one name change per
// change (the progress in it at most every 10 s); messages said aloud go through announce().
#pragma once

#include <QLabel>
#include <QList>
#include <QString>

#include <functional>

class Announcer;

class StatusPanel : public QLabel
{
    Q_OBJECT

public:
    // Milliseconds of a monotonic clock.
    using Clock = std::function<qint64()>;
    static constexpr qint64 SpokenProgressMs = 10000;

    explicit StatusPanel(QWidget *parent = nullptr);

    // The label the progress shows in (a child made by the form); the panel lays it out.
    void setProgressLabel(QLabel *label);
    void setClock(Clock clock) { m_clock = std::move(clock); }

    // The designed text on the left.
    void setStatusText(const QString &text);
    // The progress: `full`, or `compact` where `full` does not fit, at the right end; nothing
    // where neither fits.
    void showProgress(const QString &full, const QString &compact);
    void hideProgress();

    // A failed save: the designed `failure` text ("save error!!-1"), why in words (`reason`
    // and the `folder`, which gives way from its start, so that its last part stays readable)
    // and, while `hint` is not empty, what the user can still do. Kept until clearSaveFailure().
    void setSaveFailure(const QString &failure, const QString &reason, const QString &folder, const QString &hint);
    void setSaveFailureHint(const QString &hint);
    void clearSaveFailure();
    // The file last saved (shown by its name, the whole path in the tooltip); empty removes it.
    void setLastSaved(const QString &path);
    // The end waiting for saves under way, above every other message; empty removes it.
    void setEndingMessage(const QString &message);
    // The panel's one note; empty removes it.
    void showNote(const QString &note);

    // Says `text` to a screen reader once, whatever has the focus.
    void announce(const QString &text);

    // The message the free part shows now, whole (it may be shown shortened).
    [[nodiscard]] QString message() const;
    [[nodiscard]] QString note() const { return m_note; }
    [[nodiscard]] QLabel *messageLabel() const { return m_message; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void layOut();
    // The accessible name follows at the end of this turn of the event loop: one change event
    // for all that one change of state changed.
    void speakLater();
    void speak();
    [[nodiscard]] int textEnd() const;
    [[nodiscard]] QString messageToolTip() const;
    [[nodiscard]] QString failureText(const QString &folder) const { return failureText(folder, m_failureHint); }
    [[nodiscard]] QString failureText(const QString &folder, const QString &hint) const;

    QLabel *const m_message;
    QLabel *const m_noteLabel;
    Announcer *const m_announcer;
    QLabel *m_progress = nullptr;
    int m_progressRight = 0;
    Clock m_clock;

    QString m_failure;
    QString m_failureReason;
    QString m_failureFolder;
    QString m_failureHint;
    QString m_lastSaved;
    QString m_ending;
    QString m_note;
    QString m_progressFull;
    QString m_progressCompact;

    QString m_spokenProgress;
    qint64 m_spokenProgressAt = -1;
    QString m_spoken;
    bool m_speakPending = false;
};
