// SPDX-License-Identifier: MIT
// The context of the capture tool's own texts for translators: its help, its progress and
// its errors.
#pragma once

#include <QCoreApplication>

struct CaptureText
{
    Q_DECLARE_TR_FUNCTIONS(Capture)
};
