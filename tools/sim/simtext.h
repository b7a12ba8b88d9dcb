// SPDX-License-Identifier: MIT
// The context of the simulator's own texts for translators: its help, its log lines and
// its errors.
#pragma once

#include <QCoreApplication>

namespace LumidexSim {

struct SimText
{
    Q_DECLARE_TR_FUNCTIONS(Simulator)
};

} // namespace LumidexSim
