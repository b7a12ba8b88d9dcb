// SPDX-License-Identifier: MIT
// Writes a file (a picture, the settings file) so that it appears under its name only once it
// is complete: a crash, a full disk, a file-size limit or a failed write never leaves a partial
// file and never harms a file of the same name.
//
// The data goes to an unnamed temporary file in the target's folder (nothing is left behind if
// the process dies), linked in under the name at the end. Where unnamed files cannot be linked
// in (no /proc, or a file system without them) a short named temporary file takes their place;
// such files left by a crash are removed by a later save into the folder.
//
// Two ways to put the file in place:
// - CreateOnly (automatic saves): the file only ever takes a name that is free, checked by the
//   call that links it in, so two processes saving into one folder never replace each other.
//   A file system with neither an exclusive rename nor hard links has the name claimed by an
//   exclusive create first, then replaced by the complete file.
// - Replace (a save the user asked for): as a careful editor does. A symbolic link is followed
//   and its target replaced beside itself (not a third user's link in a sticky folder anyone
//   may write, which the kernel would not follow either); a file the user may not write is
//   refused; the old file's mode and owner are kept. Where a rename would lose something (other
//   hard links, an owner that cannot be kept) or the folder takes no new entry, the file is
//   written in place, with its room reserved first so that a full disk leaves the old file as
//   it was.
// - ReplaceByRename (the settings file): as Replace, but only ever by a rename of a file synced
//   first, new or not. Where a rename cannot be done (the folder takes no new entry) the write is
//   refused and the old file stays as it was; a hard-linked file loses its other names, and one
//   whose owner cannot be kept becomes the user's, with its mode kept.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <initializer_list>

class AtomicFile
{
public:
    enum class Mode { CreateOnly, Replace, ReplaceByRename };
    enum class Commit { Done, NameTaken, Failed };

    // `path`: the file to replace, or for CreateOnly the first name to try (it gives the folder).
    AtomicFile(const QString &path, Mode mode);
    // The same with the name in the file system's own bytes (which need not be UTF-8).
    AtomicFile(QByteArray path, Mode mode);
    ~AtomicFile(); // discards what was not committed
    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;

    [[nodiscard]] bool open();
    // Writes all of `bytes` unless the file system or the file-size limit refuses; returns how
    // many were written, -1 when none could be. Never provokes SIGXFSZ.
    qint64 write(const char *bytes, qint64 count);
    // The same for a few pieces (at most 8) in one go, as one system call.
    qint64 write(std::initializer_list<QByteArrayView> pieces);
    // Replace, ReplaceByRename: puts the complete file in place of the path given at construction.
    // CreateOnly: links it in under `path`, or says that the name is taken; may then be called
    // again with another name.
    [[nodiscard]] Commit commit(const QString &path);
    [[nodiscard]] bool commit();
    // CreateOnly: commit(path) reports the file in place only once its data and then its name
    // are on the disk (the data synced before the link, the folder after), so that it
    // survives a power cut.
    void syncOnCommit() { m_syncOnCommit = true; }

    // ReplaceByRename: whether the file now under `name` in the folder `folderFd` is still the one
    // the new content was made from. It is asked just before the new file takes the target's
    // place and, where the two can be swapped in one step, again of the file swapped out, so
    // that a file another program put in place in between is put back. When it says no,
    // nothing is replaced and commit() fails with EAGAIN: read again and write again.
    using UnchangedCheck = std::function<bool(int folderFd, const char *name)>;
    void setUnchangedCheck(UnchangedCheck unchanged) { m_unchanged = std::move(unchanged); }

    // The system's reason (an errno value) for the last failure; 0 when there was none.
    [[nodiscard]] int error() const { return m_error; }

    // The names our own named temporary files take: ".lumidex-" then 12 letters or digits, ".tmp".
    [[nodiscard]] static bool isTemporaryName(const QByteArray &name);

private:
    bool openFolder();
    bool openTemporary();
    bool openInPlace();
    bool keepOldIdentity();
    bool commitReplace();
    bool commitInPlace();
    bool renameIntoPlace();
    bool swapIntoPlace();
    int claimAndRename(const QByteArray &target);
    bool fail(int error);
    void discard();

    QByteArray m_path;
    Mode m_mode;
    QByteArray m_target;        // Replace: the file at the end of any symbolic links
    QByteArray m_folder;        // where the temporary file lives
    QByteArray m_temporaryName; // a named temporary file, relative to m_folder; empty for an unnamed one
    int m_fd = -1;
    int m_folderFd = -1;
    bool m_inPlace = false;
    QByteArray m_inPlaceBytes; // a write in place waits here until the whole content is there
    bool m_targetExists = false;
    qint64 m_written = 0;
    qint64 m_sizeLimit = -1; // the process's file-size limit when the file was opened; -1: none
    int m_error = 0;
    bool m_syncOnCommit = false;
    bool m_dataSynced = false;
    UnchangedCheck m_unchanged;
};
