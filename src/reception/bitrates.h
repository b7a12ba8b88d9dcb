// The bit rates the device talks at, fastest first: the one list for the program's checks and
// the tools' command lines. Header only, so that the simulator can take it without the core.
#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <array>

inline constexpr std::array<qint32, 5> SupportedBitRates{115200, 57600, 38400, 19200, 9600};

[[nodiscard]] inline bool isSupportedBitRate(qint32 rate)
{
    return std::find(SupportedBitRates.begin(), SupportedBitRates.end(), rate) != SupportedBitRates.end();
}

// "115200, 57600, 38400, 19200 or 9600", for help texts and messages.
[[nodiscard]] inline QString supportedBitRatesText()
{
    QStringList rates;
    for (qint32 rate : SupportedBitRates)
        rates << QString::number(rate);
    const QString last = rates.takeLast();
    return QCoreApplication::translate("BitRates", "%1 or %2").arg(rates.join(QStringLiteral(", ")), last);
}
