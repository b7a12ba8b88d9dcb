// SPDX-License-Identifier: MIT
#include "portmap.h"

// Turns a port name into a device: a path passes through, a mapped name gives its device, and
// other names fall back to the platform default. Mappings are stored under upper-case keys because
// the lookup upper-cases the name.
QStringList PortMap::portNames()
{
    QStringList names;
    for (int n = 1; n <= 8; ++n)
        names << QStringLiteral("COM%1").arg(n);
    return names;
}

QString PortMap::defaultDevice(const QString &comName)
{
#ifdef Q_OS_WIN
    return comName;
#else
    bool ok = false;
    const int number = comName.mid(3).toInt(&ok);
    // "COM3" passes and gives /dev/ttyS2; "COM", "COMx" and "COM0" give an empty string.
    if (!comName.startsWith(QLatin1String("COM"), Qt::CaseInsensitive) || !ok || number < 1)
        return {};
    return QStringLiteral("/dev/ttyS%1").arg(number - 1);
#endif
}

QString PortMap::deviceFor(const QString &name) const
{
    if (name.startsWith(QLatin1Char('/')))
        return name;
    const QString key = name.left(4).toUpper();
    const auto mapped = m_mapping.constFind(key);
    // An empty mapping counts as none, so assigning a blank device brings the default back.
    if (mapped != m_mapping.constEnd() && !mapped->isEmpty())
        return *mapped;
    return defaultDevice(key);
}

void PortMap::setMapping(const QMap<QString, QString> &mapping)
{
    m_mapping.clear();
    for (auto it = mapping.constBegin(); it != mapping.constEnd(); ++it)
        m_mapping.insert(it.key().toUpper(), it.value().trimmed());
}

void PortMap::assign(const QString &comName, const QString &device)
{
    m_mapping.insert(comName.left(4).toUpper(), device.trimmed());
}
