// SPDX-License-Identifier: MIT
// A dialog's own title bar, for desktops where Qt would draw the frame itself. Qt 6.4 does so
// on a Wayland compositor without server-side decorations (weston, GNOME), and its frame
// always carries minimise and maximise buttons, whatever the window's flags say. A dialog
// that must not offer them goes frameless there and shows this bar: its caption, a close
// button, and moving by dragging the bar.
#pragma once

#include <QWidget>

class QToolButton;

// Whether the window system draws the frames of this program's windows: on every platform
// but a Wayland compositor that lacks the decoration protocol. Asked once per run.
[[nodiscard]] bool windowSystemDrawsFrames();

class DialogCaption : public QWidget
{
    Q_OBJECT

public:
    static constexpr int Height = 24;

    // Frames `dialog`, a window of fixed size whose controls are placed already: makes it
    // frameless, moves the controls down below the bar and draws a line around them.
    explicit DialogCaption(QWidget *dialog);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QToolButton *const m_close;
};
