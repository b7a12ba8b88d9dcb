// SPDX-License-Identifier: MIT
// The rules that turn a folder or a chosen file name into the path a picture is saved under:
// the one place for the folder's trailing separator, used wherever a folder is set.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// A folder as the save-folder text keeps it: with "/" appended when the text after the last
// "/" is not empty. An empty text stays empty; a text ending in "/" stays as it is.
[[nodiscard]] QString folderWithSeparator(const QString &folder);
// The same for a folder named in the file system's own bytes, which need not be UTF-8.
[[nodiscard]] QByteArray folderWithSeparator(const QByteArray &folder);

// The file a manual save writes for the name chosen in the save-file dialog: a name without
// any extension gets ".BMP"; a name whose extension is not BMP (in any letter case) is
// refused (no value).
[[nodiscard]] std::optional<QString> bitmapSavePath(const QString &chosen);
