// SPDX-License-Identifier: MIT
// The viewer control of the main window: shows the picture that the line renderer draws
// into, centred, and repaints only what it is asked to.
#pragma once

#include <QImage>
#include <QWidget>

class ViewerWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ViewerWidget(QWidget *parent = nullptr);

    // The picture shown; not owned, and it must stay valid while the widget paints.
    void setImage(const QImage *image);
    [[nodiscard]] const QImage *image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    const QImage *m_image = nullptr;
    bool m_focusShown = false;
};
