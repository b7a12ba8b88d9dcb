// SPDX-License-Identifier: MIT
// The status panel at the bottom of the main window: the designed status text on its left,
// at its right end the line progress or, between pictures, a message about the device, and in
// the room between, one message at a time by rank: a save failure (kept until a later save
// succeeds) over the name of the last saved file; neither hides the device message. For a screen reader it is a status
// bar whose name is what it shows; each change that matters is one name change event, the line progress at most one
// every 2 s.
#pragma once

#include <QLabel>
#include <QString>

#include <functional>

class StatusPanel : public QLabel
{
    Q_OBJECT

public:
    // Milliseconds of a monotonic clock.
    using Clock = std::function<qint64()>;
    static constexpr qint64 SpokenProgressMs = 2000;

    explicit StatusPanel(QWidget *parent = nullptr);

    // The label the progress shows in (a child made by the form); the panel lays it out.
    void setProgressLabel(QLabel *label);
    void setClock(Clock clock) { m_clock = std::move(clock); }

    // The designed text on the left.
    void setStatusText(const QString &text);
    // The progress: `full`, or `compact` where `full` does not fit, at the right end; where
    // neither fits, nothing, or with `mustShow` `full` over the end of the status text.
    void showProgress(const QString &full, const QString &compact, bool mustShow = false);
    void hideProgress();

    // A failed save: the designed `failure` text ("save error!!-1"), why in words (`reason`
    // and the `folder`, which gives way first where room is short) and, while `hint` is not
    // empty, what the user can still do. Kept until clearSaveFailure().
    void setSaveFailure(const QString &failure, const QString &reason, const QString &folder, const QString &hint);
    void setSaveFailureHint(const QString &hint);
    void clearSaveFailure();
    // The file last saved (shown by its name, the whole path in the tooltip); empty removes it.
    void setLastSaved(const QString &path);
    // A note of the program's own (the end waiting for saves), above every other message.
    void setNote(const QString &note);

    // The message the free part shows now, whole (it may be shown shortened).
    [[nodiscard]] QString message() const;
    [[nodiscard]] QLabel *messageLabel() const { return m_message; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void layOutMessage();
    void speak();
    [[nodiscard]] int textEnd() const;
    [[nodiscard]] QString messageToolTip() const;
    [[nodiscard]] QString failureText(const QString &folder) const;

    QLabel *const m_message;
    QLabel *m_progress = nullptr;
    int m_progressRight = 0;
    Clock m_clock;

    QString m_failure;
    QString m_failureReason;
    QString m_failureFolder;
    QString m_failureHint;
    QString m_lastSaved;
    QString m_note;

    QString m_spokenProgress;
    QString m_progressText;
    qint64 m_spokenProgressAt = -1;
    QString m_spoken;
};
