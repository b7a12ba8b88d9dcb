// SPDX-License-Identifier: MIT
#include "clipboardwatch.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QInputDevice>

ClipboardWatch::ClipboardWatch(QObject *parent)
    : QObject(parent)
    , m_wayland(QGuiApplication::platformName() == QLatin1String("wayland"))
{
    if (!m_wayland)
        return;
    qApp->installEventFilter(this);
    QClipboard *clipboard = QGuiApplication::clipboard();
    connect(clipboard, &QClipboard::changed, this, [this, clipboard](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard && !clipboard->ownsClipboard())
            m_otherHasLatestInput = true;
    });
    // The compositor tells a client of the selection only while it has the keyboard: losing
    // the keyboard is the sign that another program may take it unseen.
    // Before the window was first active nobody else has taken anything from it.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            m_wasActive = true;
        else if (m_wasActive)
            m_otherHasLatestInput = true;
    });
}

bool ClipboardWatch::copyIgnored() const
{
    return m_wayland && m_otherHasLatestInput && !QInputDevice::devices().isEmpty();
}

bool ClipboardWatch::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
        m_otherHasLatestInput = false;
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
