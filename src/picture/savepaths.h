// SPDX-License-Identifier: MIT
// The rules that turn a folder or a chosen file name into the path a picture is saved under:
// the one place for the folder's trailing separator, for what a save-folder text means in the
// file system ("~/", empty, relative), for the path limit and for the default pictures folder.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

// The file system's limit on a path handed to it, terminating zero included.
inline constexpr int PathLimitBytes = 4096;

// A folder as the save-folder text keeps it: with "/" appended when the text after the last
// "/" is not empty. An empty text stays empty; a text ending in "/" stays as it is.
[[nodiscard]] QString folderWithSeparator(const QString &folder);
// The same for a folder named in the file system's own bytes, which need not be UTF-8.
[[nodiscard]] QByteArray folderWithSeparator(const QByteArray &folder);

// The file a manual save writes for the name chosen in the save-file dialog: a name without
// any extension gets ".BMP"; a name whose extension is not BMP (in any letter case) is
// refused (no value).
[[nodiscard]] std::optional<QString> bitmapSavePath(const QString &chosen);

// The user's pictures folder (the XDG pictures folder, else ~/Pictures), without a trailing
// "/"; it need not exist.
[[nodiscard]] QString defaultPicturesFolder();

// What a save-folder text names, in the file system's own bytes: a leading "~/" stands for
// the home folder; an empty or relative text stays as it is (relative to the working folder:
// the automatic name is appended to it directly). Nothing else is changed.
[[nodiscard]] QByteArray saveFolderBytes(const QByteArray &folderText);

// Whether the names of automatic saves in `folder` (bytes as saveFolderBytes gives them) stay
// within the path limit.
[[nodiscard]] bool fitsPathLimit(const QByteArray &folder);

// Makes the default pictures folder when `folder` names it and it does not exist yet (a fresh
// account), with the user's umask. Any other missing folder is left alone: it may be a drive
// that is not plugged in. A creation that fails shows in the save that follows, which fails
// with the folder's own reason.
void createPicturesFolderFor(const QByteArray &folder);

// The file: URI of a path in the file system's own bytes, each byte that is not plain
// percent-encoded: exact for names that are not UTF-8, which QUrl::fromLocalFile would turn
// into U+FFFD and so name no file.
[[nodiscard]] QUrl fileUrl(const QByteArray &path);
