// SPDX-License-Identifier: MIT
#include "viewerwidget.h"

#include <QFocusEvent>
#include <QPaintEvent>
#include <QPainter>

namespace {
constexpr int FocusFrameWidth = 2;
} // namespace

ViewerWidget::ViewerWidget(QWidget *parent)
    : QWidget(parent)
{
    // Every pixel is painted from the picture, so nothing behind needs painting first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ViewerWidget::setImage(const QImage *image)
{
    m_image = image;
    update();
}

QPoint ViewerWidget::pictureOrigin() const
{
    return {(width() - m_image->width()) / 2, (height() - m_image->height()) / 2};
}

void ViewerWidget::updateRow(int row)
{
    if (m_image && !m_image->isNull())
        update(QRect(pictureOrigin() + QPoint(0, row), QSize(m_image->width(), 1)));
}

void ViewerWidget::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QRect area = event->rect();
    if (!m_image || m_image->isNull()) {
        painter.fillRect(area, Qt::black);
        return;
    }
    const QPoint origin = pictureOrigin();
    const QRect picture(origin, m_image->size());
    // Only the asked-for part is converted and drawn: a received line repaints one row.
    const QRect shown = area & picture;
    if (!shown.isEmpty())
        painter.drawImage(shown.topLeft(), *m_image, shown.translated(-origin));
    const QRegion outside = QRegion(area) - QRegion(picture);
    for (const QRect &rect : outside)
        painter.fillRect(rect, Qt::black);
    // Reached with Tab for its menu: a frame in the highlight colour, over the picture's edge,
    // shows where the focus is (the style's own focus frame is lost on a dark picture).
    if (hasFocus() && m_focusShown) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), FocusFrameWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect().adjusted(1, 1, -1, -1));
    }
}

void ViewerWidget::focusInEvent(QFocusEvent *event)
{
    // A click shows where it went by itself; only the keyboard's way needs a frame. Focus
    // coming back from a menu or another window stays as it came the first time.
    if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason)
        m_focusShown = event->reason() != Qt::MouseFocusReason;
    QWidget::focusInEvent(event);
    update();
}

void ViewerWidget::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    update();
}
