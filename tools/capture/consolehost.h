// The receiver's host on a console: status texts and saved paths go to standard output one
// line each, automatic saving is always on, and there is no clipboard or Save button.
// A progress line on standard error, rewritten in place, is shown only on a terminal.
#pragma once

#include "reception/receiver.h"

#include <QElapsedTimer>
#include <QString>

class ProgressLine
{
public:
    // Shown only when standard error is a terminal.
    ProgressLine();

    [[nodiscard]] bool enabled() const { return m_enabled; }
    // Redraws at most a few times a second.
    void update(const Receiver &receiver, qint64 bytesRead);
    // Removes the line, so other output starts on a clean line.
    void erase();

private:
    bool m_enabled = false;
    bool m_shown = false;
    QElapsedTimer m_clock;
    qint64 m_lastDrawMs = -1;
    qint64 m_windowStartMs = 0;
    qint64 m_windowStartBytes = 0;
    qint64 m_bytesPerSecond = 0;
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

    [[nodiscard]] qint64 picturesSaved() const { return m_saved; }
    [[nodiscard]] qint64 savesFailed() const { return m_savesFailed; }
    ProgressLine &progress() { return m_progress; }

private:
    void printLine(const QString &line);

    QString m_folderText;
    qint64 m_saved = 0;
    qint64 m_savesFailed = 0;
    ProgressLine m_progress;
};
