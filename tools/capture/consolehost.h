// The receiver's host on a console: status texts and saved paths go to standard output one
// line each, automatic saving is always on, and there is no clipboard or Save button.
// A progress line on standard error, rewritten in place, is shown only on a terminal.
#pragma once

#include "reception/receiver.h"
#include "reception/receptionprogress.h"

#include <QElapsedTimer>
#include <QString>

#include <functional>

class ProgressLine
{
public:
    // Shown only when standard error is a terminal.
    ProgressLine();

    [[nodiscard]] bool enabled() const { return m_enabled; }
    // Never shown: another account (a trace) has the terminal.
    void disable() { m_enabled = false; }
    // What the line shows; the receiver feeds it once it is its observer.
    [[nodiscard]] ReceptionProgress &reception() { return m_reception; }
    // Redraws at most a few times a second.
    void update(const Receiver &receiver);
    // Removes the line, so other output starts on a clean line.
    void erase();

private:
    bool m_enabled = false;
    bool m_shown = false;
    QElapsedTimer m_clock;
    qint64 m_lastDrawMs = -1;
    ReceptionProgress m_reception;
};

class ConsoleHost : public ReceiverHost
{
public:
    // `folderText` ends with "/"; the automatic name is appended to it directly.
    explicit ConsoleHost(const QString &folderText);

    void SetStatus(const QString &suffix, const QString &text) override;
    void setSaveEnabled(bool enabled) override { Q_UNUSED(enabled); }
    [[nodiscard]] bool autoSaveChecked() const override { return true; }
    [[nodiscard]] QString saveDirName() const override { return m_folderText; }
    void copyViewerToClipboard() override {}
    void pictureSaved(const QString &path) override;
    void pictureSaveFailed(const QString &path, const QString &reason) override;

    // Off: status texts and saved paths are not printed (a trace prints its own).
    void setEcho(bool echo) { m_echo = echo; }
    // The bytes printed for a saved file's path.
    void setShownPath(std::function<QByteArray(const QString &)> shownPath) { m_shownPath = std::move(shownPath); }

    [[nodiscard]] qint64 picturesSaved() const { return m_saved; }
    [[nodiscard]] qint64 savesFailed() const { return m_savesFailed; }
    ProgressLine &progress() { return m_progress; }

private:
    void printLine(const QByteArray &line);

    QString m_folderText;
    bool m_echo = true;
    std::function<QByteArray(const QString &)> m_shownPath;
    qint64 m_saved = 0;
    qint64 m_savesFailed = 0;
    ProgressLine m_progress;
};
