// SPDX-License-Identifier: MIT
// The viewer control of the main window: shows the picture that the line renderer draws
// into, centred, and repaints only what it is asked to.
#pragma once

#include <QImage>
#include <QWidget>

#include <functional>
#include <utility>

class ViewerWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ViewerWidget(QWidget *parent = nullptr);

    // The picture shown; not owned, and it must stay valid while the widget paints.
    void setImage(const QImage *image);
    [[nodiscard]] const QImage *image() const { return m_image; }
    // Repaints the strip of the picture's row `row`, where a line was just drawn.
    void updateRow(int row);

    // What the picture holds, in words, for screen readers; asked for whenever one reads it.
    void setDescriber(std::function<QString()> describe) { m_describe = std::move(describe); }
    [[nodiscard]] QString description() const { return m_describe ? m_describe() : QString(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    // Where the picture's top-left corner is: the picture is centred.
    [[nodiscard]] QPoint pictureOrigin() const;

    const QImage *m_image = nullptr;
    std::function<QString()> m_describe;
    bool m_focusShown = false;
};
