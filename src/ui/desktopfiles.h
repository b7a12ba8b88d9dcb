// SPDX-License-Identifier: MIT
// A saved picture, or the folder it is in, opened with what the desktop offers: the menu of
// the picture view and the actions of a notification do the same through these.
#pragma once

class QString;

// The file's folder in the file manager, with the file selected where the file manager can
// do that (org.freedesktop.FileManager1 on the session bus); otherwise the folder as the
// desktop opens folders (xdg-open).
void showInFolder(const QString &path);
// The file in the desktop's program for its type.
void openInDesktop(const QString &path);
