// SPDX-License-Identifier: MIT
// The real Orca screen reader on a test's display and accessibility bus, speaking through
// speech-dispatcher's dummy output; what it said is read from its debug log, one phrase per
// line "SPEECH OUTPUT: '...'". Each instance has its own HOME, configuration and runtime folder,
// and is started by orca_run.py, which neither looks for nor ends other Orcas: tests that run
// at the same time each keep their own.
#pragma once

#include "accessibilitybus.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

inline const QString OrcaRunScript = QStringLiteral(LUMIDEX_SOURCE_DIR "/tests/common/orca_run.py");

class ScreenReader
{
public:
    ScreenReader() = default;
    ~ScreenReader() { stop(); }
    ScreenReader(const ScreenReader &) = delete;
    ScreenReader &operator=(const ScreenReader &) = delete;

    // orca and speech-dispatcher (with its dummy output) are installed (./test.sh installs them).
    [[nodiscard]] static bool available()
    {
        return !QStandardPaths::findExecutable(QStringLiteral("orca")).isEmpty()
            && !QStandardPaths::findExecutable(QStringLiteral("speech-dispatcher")).isEmpty()
            && QFile::exists(QStringLiteral("/usr/lib/speech-dispatcher-modules/sd_dummy"));
    }

    // Starts Orca with `env` (the display and the bus) and waits until it has said it is on.
    [[nodiscard]] bool start(QProcessEnvironment env, int boundMs = 60000)
    {
        if (!m_home.isValid())
            return false;
        const QString config = m_home.filePath(QStringLiteral("config"));
        const QString runtime = m_home.filePath(QStringLiteral("run"));
        if (!QDir().mkpath(config + QStringLiteral("/speech-dispatcher")) || !QDir().mkpath(runtime)
            || !QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            return false;
        QFile speechd(config + QStringLiteral("/speech-dispatcher/speechd.conf"));
        if (!speechd.open(QIODevice::WriteOnly))
            return false;
        speechd.write("DefaultModule dummy\nAddModule \"dummy\" \"sd_dummy\" \"\"\n");
        speechd.close();
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("PYTHONUNBUFFERED"), QStringLiteral("1"));
        m_log = m_home.filePath(QStringLiteral("orca-debug.log"));
        m_offset = 0;
        m_orca.setProcessEnvironment(env);
        m_orca.setProcessChannelMode(QProcess::MergedChannels);
        m_orca.start(QStringLiteral("/usr/bin/python3"), {OrcaRunScript, m_log});
        if (!m_orca.waitForStarted())
            return false;
        return waitFor(QStringLiteral("Screen reader on."), boundMs);
    }

    // Ends Orca at once. Asked to end, it first works through the events of programs already
    // gone, each call to them waiting out AT-SPI's time-out (2 to more than 10 s seen), and
    // nothing it does then is of use here.
    void stop()
    {
        if (m_orca.state() == QProcess::NotRunning)
            return;
        m_orca.kill();
        m_orca.waitForFinished();
    }

    // From now on spoken(), count() and waitFor() see only what Orca says after this call, so
    // that one Orca can serve one program after another.
    void startOver()
    {
        QFile log(m_log);
        if (!log.open(QIODevice::ReadOnly))
            return;
        // Up to the end of the last whole line: a line being written belongs to what follows.
        const QByteArray all = log.readAll();
        m_offset = all.lastIndexOf('\n') + 1;
    }

    // Everything Orca has said so far (since startOver()), in order.
    [[nodiscard]] QStringList spoken() const
    {
        QFile log(m_log);
        if (!log.open(QIODevice::ReadOnly) || !log.seek(m_offset))
            return {};
        static const QRegularExpression line(QStringLiteral("SPEECH OUTPUT: '(.*)'(?: ?\\{.*\\})?$"),
                                             QRegularExpression::MultilineOption);
        QStringList phrases;
        for (auto match = line.globalMatch(QString::fromUtf8(log.readAll())); match.hasNext();)
            phrases << match.next().captured(1);
        return phrases;
    }

    // How many phrases said so far contain `text`.
    [[nodiscard]] qsizetype count(const QString &text) const
    {
        const QStringList phrases = spoken();
        return std::count_if(phrases.begin(), phrases.end(), [&](const QString &p) { return p.contains(text); });
    }

    // Waits until Orca has said, since phrase number `from`, a phrase that contains `text`.
    [[nodiscard]] bool waitFor(const QString &text, int boundMs = 30000, qsizetype from = 0) const
    {
        return QTest::qWaitFor(
                   [&] {
                       const QStringList phrases = spoken();
                       for (qsizetype i = from; i < phrases.size(); ++i) {
                           if (phrases.at(i).contains(text))
                               return true;
                       }
                       return m_orca.state() == QProcess::NotRunning;
                   },
                   boundMs)
            && m_orca.state() == QProcess::Running;
    }

    [[nodiscard]] QString log() const
    {
        QFile file(m_log);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    QTemporaryDir m_home;
    QProcess m_orca;
    QString m_log;
    qint64 m_offset = 0;
};
