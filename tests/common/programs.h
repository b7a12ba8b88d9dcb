// SPDX-License-Identifier: MIT
// The programs the build made, which the tests run as a user would.
#pragma once

#include <QAnyStringView>
#include <QString>

[[nodiscard]] inline QString builtProgram(QAnyStringView name)
{
    return QStringLiteral(LUMIDEX_BIN_DIR "/bin/") + name.toString();
}
