// SPDX-License-Identifier: MIT
#include "platformchoice.h"

#include <QByteArray>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QtGlobal>

namespace {

// Settles Qt's platform through the environment and puts a filter before Qt's message handler: a
// repeated "qt.qpa." warning is dropped, and whatever passes goes on to the handler kept here.
QtMessageHandler s_previousHandler = nullptr;

void onMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    const bool platformWarning =
        type == QtWarningMsg && context.category && qstrncmp(context.category, "qt.qpa.", 7) == 0;
    if (platformWarning) {
        static QMutex lock;
        static QSet<QString> printed;
        // Held only to the end of this block, so the previous handler runs without the lock.
        const QMutexLocker locker(&lock);
        const QString key = QString::fromLatin1(context.category) + QLatin1Char(' ') + text;
        if (printed.contains(key))
            return;
        printed.insert(key);
    }
    s_previousHandler(type, context, text);
}

} // namespace

void preferX11WhereBothAreThere()
{
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || qEnvironmentVariableIsEmpty("DISPLAY"))
        return;
    qputenv("QT_QPA_PLATFORM", "xcb;wayland");
}

void printPlatformWarningsOnce()
{
    // A second call would otherwise save onMessage as its own predecessor and recurse without end.
    if (!s_previousHandler)
        s_previousHandler = qInstallMessageHandler(onMessage);
}
