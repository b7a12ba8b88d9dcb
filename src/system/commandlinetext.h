// SPDX-License-Identifier: MIT
// What every program prints about its command line beyond --version: one line for a command
// line it cannot use, and --help's text under the program's bare name.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QStringList>

// The program, what is wrong (naming the option) and where to read on; one line.
[[nodiscard]] inline QByteArray usageErrorLine(const char *program, QString error)
{
    // The line goes on after the error: its own full stop goes, in either script.
    while (error.endsWith(QLatin1Char('.')) || error.endsWith(QChar(0x3002)))
        error.chop(1);
    return QCoreApplication::translate("Usage", "%1: %2; see %1 --help")
               .arg(QString::fromLatin1(program), error)
               .toUtf8()
        + '\n';
}

// QCommandLineParser's help names the program by the path it was started with.
[[nodiscard]] inline QString helpWithBareName(QString help, const char *program)
{
    const QStringList arguments = QCoreApplication::arguments();
    if (!arguments.isEmpty() && !arguments.constFirst().isEmpty()) {
        const qsizetype at = help.indexOf(arguments.constFirst());
        if (at >= 0)
            help.replace(at, arguments.constFirst().size(), QString::fromLatin1(program));
    }
    return help;
}
