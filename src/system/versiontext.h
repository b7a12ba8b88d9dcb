// SPDX-License-Identifier: MIT
// What every program's --version prints: its name and version, who holds the copyright and
// the licence it is under.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

// `version` is the project's version, as the build gives it to each program.
[[nodiscard]] inline QByteArray versionText(const char *program, const char *version)
{
    return QByteArray(program) + ' ' + version + '\n'
        + QCoreApplication::translate("Version",
                                      "Copyright (c) 2026 The Lumidex developers\n"
                                      "License: MIT <https://spdx.org/licenses/MIT.html>\n"
                                      "This is free software: you may use, change and pass it on. There is NO "
                                      "WARRANTY.\n")
              .toUtf8();
}
