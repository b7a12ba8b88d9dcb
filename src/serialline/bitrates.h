// SPDX-License-Identifier: MIT
// The bit rates the device talks at, fastest first: the one list for the program's checks and
// the tools' command lines.
#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <array>
#include <cstddef>

// In the order of the window's list, whose index the settings keep.
inline constexpr std::array<qint32, 5> SupportedBitRates{115200, 57600, 38400, 19200, 9600};

// The rate taken when nothing else is chosen: the window's default entry and the tools' --baud.
inline constexpr qint32 DefaultBitRate = 57600;

// Where `rate` stands in the list; -1 when it is not there.
[[nodiscard]] constexpr int bitRateIndex(qint32 rate)
{
    for (std::size_t i = 0; i < SupportedBitRates.size(); ++i) {
        if (SupportedBitRates[i] == rate)
            return int(i);
    }
    return -1;
}

[[nodiscard]] constexpr bool isSupportedBitRate(qint32 rate)
{
    return bitRateIndex(rate) >= 0;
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
