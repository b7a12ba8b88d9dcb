// SPDX-License-Identifier: MIT
// What a screen reader is told about the windows where Qt's own accessible interfaces say too
// little: the main window is a window (a plain QWidget is reported as a "filler"), the viewer
// is a picture that describes what it holds, and a read-only text field is reported as not
// editable (Qt 6 reports every line edit as editable).
#pragma once

class QComboBox;
class QString;

// Installs the interfaces above; safe to call more than once.
void installAccessibleInterfaces();

// Names `list` for screen readers: a drop-down list's accessible name is its current item on
// Linux, so the name goes into a label that is never shown and whose buddy the list is (the
// "labelled by" relation that screen readers read).
void labelForScreenReaders(QComboBox *list, const QString &name);
