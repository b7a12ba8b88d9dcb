// The status words of reception, shared by the receiver and the window: caption suffixes and
// status panel texts.
#pragma once

#include <QString>

namespace StatusTexts {
inline const QString WaitingSuffix = QStringLiteral("-受信待ち-");
inline const QString WaitingText = QStringLiteral("受信待ち");
inline const QString ReceivingSuffix = QStringLiteral("-受信中-");
inline const QString CompleteSuffix = QStringLiteral("-受信完了-");
inline const QString CompleteText = QStringLiteral("受信完了");
inline const QString StoppedText = QStringLiteral("受信中止");
} // namespace StatusTexts
