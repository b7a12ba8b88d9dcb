// SPDX-License-Identifier: MIT
// Automatic saving: the name each completed picture is saved under (from the clock, with
// "NAME_2", "NAME_3", ... for later pictures of the same second) and the save that only ever
// creates. Choosing the name and writing the file are separate steps: names are handed out
// where and in the order pictures complete, while the write may happen elsewhere.
#pragma once

#include "bitmapfile.h"
#include "saveresult.h"

#include <QDateTime>
#include <QString>

#include <functional>

struct AutoSaveName
{
    QString folderText; // the save folder text; the name is appended to it directly
    QString name;       // the 8-character automatic name
    PictureFormat format = PictureFormat::Bmp;
    int variant = 1; // the first variant to try: 1 is the plain name, n > 1 is "NAME_n"

    [[nodiscard]] QString path(int variant) const;
};

// The 8-character automatic name: year mod 10, month, day and hour as digits of
// "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ", then minutes and seconds as two digits each.
[[nodiscard]] QString MakeAutoName(const QDateTime &now);

// Puts saves of one name in place in the order their pictures completed, so that variants
// follow picture order however the writes overlap. The writes themselves may run at once.
class AutoSaveTurn
{
public:
    virtual ~AutoSaveTurn() = default;
    // Waits until every save queued before this one has been put in place (or has failed);
    // returns the lowest variant those saves left free for `name`.
    virtual int begin(const AutoSaveName &name) = 0;
    // This save is in place under `variant` (0: it failed); the next one may go.
    virtual void end(const AutoSaveName &name, int variant) = 0;
};

class AutoSaveNamer
{
public:
    using Clock = std::function<QDateTime()>;

    AutoSaveNamer();
    void setClock(Clock clock);
    void setFormat(PictureFormat format) { m_format = format; }
    [[nodiscard]] PictureFormat format() const { return m_format; }

    // Step one, in the order pictures complete: the name for the picture completing now. Costs
    // one reading of the clock; it never looks at the folder.
    [[nodiscard]] AutoSaveName nextName(const QString &folderText);
    // Step two, anywhere: writes the picture under that name or, where a file of that name
    // exists (also one another process made a moment ago), under the next free variant. Never
    // replaces anything, and touches nothing of the namer. Where names are taken it goes on
    // after the highest variant taken instead of trying each. With `turn`, the file is put in
    // place only when the saves queued before it are.
    [[nodiscard]] static SaveResult save(const AutoSaveName &name, const FrameStore &frame,
                                         AutoSaveTurn *turn = nullptr);
    // The highest variant of `name` present in its folder (1 for the plain name); 0 for none.
    [[nodiscard]] static int highestTakenVariant(const AutoSaveName &name);
    // The last variant a name can take.
    static constexpr int MaxVariant = 100000;
    // Step three, back in order: the outcome, so that later names start past the taken ones
    // and a name whose save failed goes to the next picture.
    void settle(const AutoSaveName &name, const SaveResult &result);

    // The three steps at once.
    [[nodiscard]] SaveResult saveNow(const QString &folderText, const FrameStore &frame);

private:
    [[nodiscard]] bool isLast(const AutoSaveName &name) const;

    Clock m_clock;
    PictureFormat m_format = PictureFormat::Bmp;
    // The last name handed out and the variant the next picture of that name starts from.
    AutoSaveName m_last;
    int m_nextVariant = 1;
};
