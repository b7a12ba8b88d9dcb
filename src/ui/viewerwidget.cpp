// SPDX-License-Identifier: MIT
#include "viewerwidget.h"

#include <QPaintEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>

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

void ViewerWidget::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QRect area = event->rect();
    if (!m_image || m_image->isNull()) {
        painter.fillRect(area, Qt::black);
        return;
    }
    const QPoint origin((width() - m_image->width()) / 2, (height() - m_image->height()) / 2);
    const QRect picture(origin, m_image->size());
    // Only the asked-for part is converted and drawn: a received line repaints one row.
    const QRect shown = area & picture;
    if (!shown.isEmpty())
        painter.drawImage(shown.topLeft(), *m_image, shown.translated(-origin));
    const QRegion outside = QRegion(area) - QRegion(picture);
    for (const QRect &rect : outside)
        painter.fillRect(rect, Qt::black);
    // Reached with Tab for its menu: the focus shows as the style draws it, over the picture.
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(1, 1, -1, -1);
        focus.backgroundColor = Qt::black;
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

void ViewerWidget::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    update();
}

void ViewerWidget::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    update();
}
