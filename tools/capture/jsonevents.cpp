// SPDX-License-Identifier: MIT
#include "jsonevents.h"

#include <QDateTime>
#include <QJsonDocument>

QByteArray JsonEvents::line(const char *event, QJsonObject fields)
{
    fields.insert(QStringLiteral("event"), QLatin1String(event));
    // UTC, so that a script compares times without knowing the machine's zone.
    fields.insert(QStringLiteral("time"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    return QJsonDocument(fields).toJson(QJsonDocument::Compact);
}
