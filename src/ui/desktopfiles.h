// SPDX-License-Identifier: MIT
// A saved picture, or the folder it is in, opened with what the desktop offers: the menu of
// the picture view and the actions of a notification do the same through these.
#pragma once

class QByteArray;

// Paths are in the file system's own bytes, so that a name that is not UTF-8 reaches the other
// program exactly.
// The file's folder in the file manager, with the file selected where the file manager can
// do that (org.freedesktop.FileManager1 on the session bus); otherwise the folder as the
// desktop opens folders (xdg-open).
void showInFolder(const QByteArray &path);
// The file in the desktop's program for its type.
void openInDesktop(const QByteArray &path);
