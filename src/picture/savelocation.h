// SPDX-License-Identifier: MIT
#pragma once

#include "savepaths.h"

#include <QByteArray>
#include <QString>

#include <optional>

// A folder whose bytes are not UTF-8 cannot be named by text: it is held open and named through
// its descriptor (/proc/self/fd/N/). Opening it again keeps the number, so that saves still
// under way find it.
class HeldFolder
{
public:
    HeldFolder() = default;
    ~HeldFolder();
    HeldFolder(const HeldFolder &) = delete;
    HeldFolder &operator=(const HeldFolder &) = delete;

    // Holds the folder `bytes` names ("." when empty), shown to the user as `shownBytes`;
    // errno when it cannot be opened, 0 once held.
    int open(const QByteArray &bytes, const QByteArray &shownBytes);
    // "/proc/self/fd/N/" once held, otherwise empty.
    [[nodiscard]] const QString &text() const { return m_text; }
    // `path`, made from text(), as the user names it; nothing for a path outside the folder.
    [[nodiscard]] std::optional<QByteArray> shownBytes(const QString &path) const;

private:
    int m_descriptor = -1;
    QString m_text;
    QByteArray m_shown;
};

// The save folder of the window: the folder text the user sees, the bytes it names in the file
// system, the text automatic names are appended to (AutoSaveName::folderText), and a saved
// file's path as the user names it. The bytes read from the settings are kept while the text is
// the one they were shown as, since they need not be UTF-8.
class SaveLocation
{
public:
    // "SaveDir" as the settings file holds it, and the text it is shown as.
    void setLoaded(const QByteArray &bytes, const QString &text);
    // The folder text as the user has it now.
    void setText(const QString &text) { m_shown = text; }

    // What the folder text names, in the file system's own bytes (saveFolderBytes).
    [[nodiscard]] QByteArray bytes() const;
    // Whether the names of automatic saves in the folder stay within the path limit.
    [[nodiscard]] bool fits() const { return fitsPathLimit(bytes()); }
    // The text for the folder, looked up afresh; makes the default pictures folder first when
    // the text names it and a fresh account has none yet.
    [[nodiscard]] QString textForSave();
    // `path` (a file made from textForSave's text) as the user names it, in bytes and as text.
    [[nodiscard]] QByteArray shownBytes(const QString &path) const;
    [[nodiscard]] QString shownPath(const QString &path) const;

private:
    QString m_shown;
    QByteArray m_loadedBytes;
    QString m_loadedText;
    HeldFolder m_held;
};
