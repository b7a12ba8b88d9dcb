// SPDX-License-Identifier: MIT
#include "dialogcaption.h"

#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QWindow>

#include <wayland-client.h>

#include <cstring>

namespace {

// The registry's name for the decoration protocol (xdg-decoration-unstable-v1).
constexpr const char *DecorationManager = "zxdg_decoration_manager_v1";

// Called for each global the compositor announces; data points to the flag in
// compositorDecorates(). It only ever sets the flag, so the order of the announcements does not
// matter.
void announced(void *data, wl_registry *, uint32_t, const char *interface, uint32_t)
{
    if (std::strcmp(interface, DecorationManager) == 0)
        *static_cast<bool *>(data) = true;
}

// The listener table needs a function here, though removals have no bearing on the answer.
void withdrawn(void *, wl_registry *, uint32_t) { }

// Qt's own connection is behind private interfaces: a second, short one asks the compositor.
bool compositorDecorates()
{
    // A socket handed over by the parent serves one connection only, Qt's.
    if (qEnvironmentVariableIsSet("WAYLAND_SOCKET"))
        return false;
    // Null stands for the display named by the environment. A failed connection counts as no
    // decorations, so dialogs then get their own bar.
    wl_display *display = wl_display_connect(nullptr);
    if (!display)
        return false;
    bool offered = false;
    static const wl_registry_listener listener{announced, withdrawn};
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, &offered);
    // Blocks until the compositor has answered, by which time the announcements for the registry
    // have been handled. Reading the flag earlier would give false.
    wl_display_roundtrip(display);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return offered;
}

constexpr int CloseGlyph = 10;

// The strokes run from 1 to 9 in a 10 pixel square; the round caps reach 0.8 further and still
// fit.
[[nodiscard]] QIcon closeGlyph(const QColor &colour)
{
    QPixmap pixmap(CloseGlyph, CloseGlyph);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(1, 1), QPointF(CloseGlyph - 1, CloseGlyph - 1));
    painter.drawLine(QPointF(CloseGlyph - 1, 1), QPointF(1, CloseGlyph - 1));
    return QIcon(pixmap);
}

} // namespace

bool windowSystemDrawsFrames()
{
    // Kept from the first call on. Off Wayland the first test is already true, so no connection is
    // made. The application object must exist by then, or the platform has no name yet.
    static const bool draws =
        !QGuiApplication::platformName().startsWith(QLatin1String("wayland")) || compositorDecorates();
    return draws;
}

// The layout is computed once, from the dialog's size and children at this moment: controls added
// later are not moved down, and the bar does not follow a later resize.
DialogCaption::DialogCaption(QWidget *dialog)
    : QWidget(dialog)
    , m_close(new QToolButton(this))
{
    const QList<QWidget *> controls = dialog->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (QWidget *control : controls) {
        // The bar is itself a child of the dialog by now and must stay put. A control at (10, 10)
        // goes to (11, 34).
        if (control != this)
            control->move(control->pos() + QPoint(1, Height));
    }
    // Without the title hints, which would bring the frame back.
    dialog->setWindowFlags((dialog->windowFlags() & Qt::WindowType_Mask) | Qt::FramelessWindowHint);
    // One pixel of outline at each side and below, and the bar above: 300 x 200 becomes 302 x 225.
    dialog->setFixedSize(dialog->width() + 2, dialog->height() + Height + 1);
    // Behind the controls, a line that sets the dialog off the window below it.
    auto *outline = new QFrame(dialog);
    outline->setFrameShape(QFrame::Box);
    outline->setGeometry(dialog->rect());
    outline->lower();
    setGeometry(1, 1, dialog->width() - 2, Height - 1);
    m_close->setAutoRaise(true);
    m_close->setFocusPolicy(Qt::NoFocus);
    m_close->setIcon(closeGlyph(palette().color(QPalette::WindowText)));
    m_close->setIconSize(QSize(CloseGlyph, CloseGlyph));
    // In a bar 300 wide the button is 20 x 20 at x 278, which leaves 2 pixels to its right.
    m_close->setGeometry(width() - Height + 2, 1, Height - 4, Height - 4);
    m_close->setAccessibleName(tr("Close"));
    connect(m_close, &QToolButton::clicked, dialog, &QWidget::close);
    // Title changes are delivered to the dialog, not to this child, so the bar has to watch for
    // them to repaint.
    dialog->installEventFilter(this);
}

void DialogCaption::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QPalette::ColorGroup group = isActiveWindow() ? QPalette::Active : QPalette::Inactive;
    painter.fillRect(rect(), palette().color(group, QPalette::Window).darker(112));
    painter.setPen(palette().color(group, QPalette::Mid));
    painter.drawLine(0, height() - 1, width(), height() - 1);
    QFont caption = font();
    caption.setBold(true);
    painter.setFont(caption);
    painter.setPen(palette().color(isActiveWindow() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    // Equal margins keep the title centred in the whole bar and clear of the button: at 300 wide
    // the text ends at 276.
    const QRect text = rect().adjusted(Height, 0, -Height, 0);
    painter.drawText(text, Qt::AlignCenter,
                     painter.fontMetrics().elidedText(window()->windowTitle(), Qt::ElideRight, text.width()));
}

void DialogCaption::mousePressEvent(QMouseEvent *event)
{
    // The compositor moves the window while the button is held.
    if (event->button() == Qt::LeftButton && window()->windowHandle())
        window()->windowHandle()->startSystemMove();
    // Stops the press from travelling on to the dialog.
    event->accept();
}

bool DialogCaption::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::WindowTitleChange || event->type() == QEvent::ActivationChange)
        update();
    return QWidget::eventFilter(watched, event);
}
