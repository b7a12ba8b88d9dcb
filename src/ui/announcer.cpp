// SPDX-License-Identifier: MIT
#include "announcer.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>

namespace {
const QString AnnouncementName = QStringLiteral("announcement");
constexpr int Labels = 4;

QAccessibleInterface *notificationInterface(const QString &className, QObject *object)
{
    if (className == QLatin1String("QLabel") && object && object->objectName() == AnnouncementName)
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Notification);
    return nullptr;
}
} // namespace

Announcer::Announcer(QWidget *window)
    : QObject(window)
{
    // Installed once the application exists: factories are asked only from then on.
    static const bool installed = [] {
        QAccessible::installFactory(notificationInterface);
        return true;
    }();
    Q_UNUSED(installed);
    // Heard, not seen: one transparent pixel, hidden between messages.
    for (int i = 0; i < Labels; ++i) {
        auto *label = new QLabel(window);
        label->setObjectName(AnnouncementName);
        label->setGeometry(0, 0, 1, 1);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->setAccessibleName(tr("Status"));
        label->hide();
        m_labels << label;
    }
}

void Announcer::announce(const QString &text)
{
    if (text.isEmpty())
        return;
    // Hidden first, so that the new text is shown, and spoken, as a new notification.
    QLabel *label = m_labels.at(m_next);
    m_next = (m_next + 1) % m_labels.size();
    label->hide();
    label->setText(text);
    label->setAccessibleName(text);
    label->show();
}
