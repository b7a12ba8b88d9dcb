// SPDX-License-Identifier: MIT
// The status words of reception, shared by the receiver and the window: caption suffixes and
// status panel texts.
#pragma once

#include <QCoreApplication>
#include <QString>

namespace StatusTexts {
inline const QString WaitingSuffix = QString::fromUtf8(QT_TRANSLATE_NOOP("StatusTexts", "-受信待ち-"));
inline const QString WaitingText = QString::fromUtf8(QT_TRANSLATE_NOOP("StatusTexts", "受信待ち"));
inline const QString ReceivingSuffix = QString::fromUtf8(QT_TRANSLATE_NOOP("StatusTexts", "-受信中-"));
inline const QString CompleteSuffix = QString::fromUtf8(QT_TRANSLATE_NOOP("StatusTexts", "-受信完了-"));
inline const QString CompleteText = QString::fromUtf8(QT_TRANSLATE_NOOP("StatusTexts", "受信完了"));
inline const QString StoppedText = QString::fromUtf8(QT_TRANSLATE_NOOP("StatusTexts", "受信中止"));

// A text of the core (a status word, a save failure, a start-up message) in the user's
// language. Texts made at run time (the header summary, "save error!!" with its count) have
// no translation and stay as they are, for the scripts that read them.
[[nodiscard]] inline QString shown(const QString &text)
{
    return QCoreApplication::translate("StatusTexts", text.toUtf8().constData());
}
} // namespace StatusTexts
