// SPDX-License-Identifier: MIT
// The outcome of writing a picture file, the same for every save (automatic or by hand, in
// place or by the save pool): where it stopped, how much of the picture reached the file and
// the system's reason. What the user reads of it is made here alone.
#pragma once

#include <QString>
#include <QtGlobal>

struct SaveResult
{
    enum class Stage : quint8 {
        Saved,      // the file is in place
        Open,       // no file could be made to write into
        Write,      // the picture did not all reach the file (or there was none to write)
        Place,      // the complete file could not be put in place under its name
        NoFreeName, // every variant of the automatic name is taken
        NoMemory,   // the save could not be done for want of memory
    };

    Stage stage = Stage::Saved;
    QString path;        // the file written, or the name last tried
    qint64 written = -1; // the picture's bytes in the file (a bitmap's after its headers); -1: none
    int error = 0;       // the system's reason (errno); 0 where it gave none
    int variant = 0;     // the automatic name's variant the file took; 0 for any other

    [[nodiscard]] bool saved() const { return stage == Stage::Saved; }
    // The status panel text of a failure: "save error!!N", where N is the picture's bytes
    // written or -1 (for a name with no variant left, with why); empty when saved.
    [[nodiscard]] QString failureText() const;
    // The system's words for the failure ("No space left on device"); empty where it gave none.
    [[nodiscard]] QString reason() const;
};
