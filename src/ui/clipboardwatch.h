// SPDX-License-Identifier: MIT
// Whether a copy to the clipboard can take. A Wayland compositor takes a new selection only
// from the client with the latest input: once another program has had the keyboard or taken
// the clipboard (or the compositor has cancelled ours), a copy made without new input to one
// of our windows is ignored, and nothing says so.
#pragma once

#include <QObject>

class ClipboardWatch : public QObject
{
    Q_OBJECT

public:
    explicit ClipboardWatch(QObject *parent = nullptr);

    // True when a copy now would be ignored: native Wayland with a seat, and no input to this
    // program since another program took the keyboard (after this one had it) or the
    // clipboard. Without a seat no copy can take, and nobody could paste it: nothing to say.
    [[nodiscard]] bool copyIgnored() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_wayland = false;
    bool m_otherHasLatestInput = false;
    bool m_wasActive = false;
};
