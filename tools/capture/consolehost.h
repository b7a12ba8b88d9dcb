// SPDX-License-Identifier: MIT
// What a reception session tells, on a console: status texts and saved paths go to standard
// output one line each, and every completed picture is saved automatically.
// A progress line on standard error, rewritten in place, is shown only on a terminal.
// Saves may be written by a pool of threads while reception goes on; the lines stay in the
// order of a save made in the completing step.
#pragma once

#include "picture/picturesaver.h"
#include "reception/receptionprogress.h"
#include "reception/streamposition.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <memory>

class FrameStore;
class ReceptionSession;

class ProgressLine
{
public:
    // Shown only when standard error is a terminal.
    ProgressLine();

    [[nodiscard]] bool enabled() const { return m_enabled; }
    // Never shown: another account (a trace) has the terminal.
    void disable() { m_enabled = false; }
    // Redraws at most a few times a second: where the stream is, at the rate of `progress`
    // (which the receiver feeds as its observer).
    void update(const StreamPosition &at, const ReceptionProgress &progress);
    // Removes the line, so other output starts on a clean line.
    void erase();

private:
    bool m_enabled = false;
    bool m_shown = false;
    QElapsedTimer m_clock;
    qint64 m_lastDrawMs = -1;
};

class ConsoleHost
{
public:
    // `folderText` ends with "/"; the automatic name is appended to it directly. Follows what
    // `reception` (not owned; none: nothing is received) tells, and tells it when each
    // picture's save has ended. The saves are written while reception goes on; what is printed
    // after a picture's completion waits until its save has ended.
    explicit ConsoleHost(const QString &folderText, ReceptionSession *reception = nullptr);

    // The automatic saves; their names' format can be set.
    [[nodiscard]] PictureSaver &saver() { return m_saver; }
    // On: each save's outcome is told in the step that completes its picture (for a trace).
    void setTellSavesAtOnce(bool atOnce) { m_tellAtOnce = atOnce; }
    // Hears of each save's outcome after this host has printed it, with the stream offset of
    // its picture's end.
    void followSaves(std::function<void(qint64 end, const SaveResult &)> follower) { m_follower = std::move(follower); }
    // Waits for the saves under way and prints all that waited for them.
    void settleSaves();

    // Off: status texts and saved paths are not printed (a trace prints its own).
    void setEcho(bool echo) { m_echo = echo; }
    // On: standard output has the run's events as JSON lines (JsonEvents) instead of the
    // status texts and saved paths.
    void setJson(bool json) { m_json = json; }
    // Prints one event when the events are on, in the order of everything else printed.
    void event(const char *name, QJsonObject fields = {});
    // Called once, with the system's reason, when standard output can no longer be written
    // (its reader has gone: a script's `| head`, a pipeline stopped with Ctrl-C). Nothing more
    // is written there; the run goes on to its end on standard error.
    void whenOutputCloses(std::function<void(const QString &reason)> closed) { m_outputCloses = std::move(closed); }
    [[nodiscard]] bool outputClosed() const { return m_outputClosed; }
    // The bytes printed for a saved file's path.
    void setShownPath(std::function<QByteArray(const QString &)> shownPath) { m_shownPath = std::move(shownPath); }

    [[nodiscard]] qint64 picturesSaved() const { return m_saved; }
    [[nodiscard]] qint64 savesFailed() const { return m_savesFailed; }
    ProgressLine &progress() { return m_progress; }

private:
    enum class Stream { Output, Errors, SavePending };
    struct Line
    {
        Stream stream;
        QByteArray bytes;
    };

    void SetStatus(const QString &suffix, const QString &text);
    void pictureCompleted(const FrameStore &frame, qint64 end);
    void pictureSaved(const QString &path);
    void pictureNotSaved(const SaveResult &result);
    void tell(qint64 end, const SaveResult &result);
    [[nodiscard]] QByteArray shownPath(const QString &path) const;
    void printLine(const QByteArray &line);
    void emitLine(Stream stream, const QByteArray &bytes);
    void write(const std::deque<Line> &lines);

    QString m_folderText;
    ReceptionSession *m_reception;
    // The context of the connections to the session, which end with this host.
    QObject m_following;
    PictureSaver m_saver;
    std::function<void(qint64, const SaveResult &)> m_follower;
    // Lines behind a save still under way, in order; each save's place is a SavePending.
    std::deque<Line> m_held;
    // The lines of the save being settled: they take its place, ahead of the held ones.
    std::deque<Line> m_settling;
    bool m_inSettle = false;
    bool m_tellAtOnce = false;
    bool m_echo = true;
    bool m_json = false;
    // Pictures completed: the one whose header comes next is the following one.
    qint64 m_completed = 0;
    std::function<QByteArray(const QString &)> m_shownPath;
    std::function<void(const QString &)> m_outputCloses;
    bool m_outputClosed = false;
    qint64 m_saved = 0;
    qint64 m_savesFailed = 0;
    ProgressLine m_progress;
};
