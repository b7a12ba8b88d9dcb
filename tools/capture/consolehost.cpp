#include "consolehost.h"

#include "reception/statustexts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <unistd.h>

namespace {
constexpr qint64 RedrawIntervalMs = 100;
} // namespace

ProgressLine::ProgressLine()
    : m_enabled(::isatty(STDERR_FILENO) == 1)
{
    m_clock.start();
}

void ProgressLine::update(const Receiver &receiver)
{
    if (!m_enabled)
        return;
    m_reception.sample();
    const qint64 now = m_clock.elapsed();
    if (m_lastDrawMs >= 0 && now - m_lastDrawMs < RedrawIntervalMs)
        return;
    m_lastDrawMs = now;

    const qint64 picture = receiver.picturesCompleted + 1;
    QString text;
    if (receiver.ReceiveState == rsData) {
        text = QCoreApplication::translate("Capture", "picture %1: line %2 of %3")
                   .arg(picture)
                   .arg(m_reception.linesReceived())
                   .arg(m_reception.announcedLines());
    } else {
        text = QCoreApplication::translate("Capture", "picture %1: waiting for the device").arg(picture);
    }
    text += QCoreApplication::translate("Capture", ", %1 bytes/s").arg(m_reception.bytesPerSecond());
    // Clear to the end of the line: the previous text may have been longer.
    std::fprintf(stderr, "\r%s\033[K", text.toUtf8().constData());
    std::fflush(stderr);
    m_shown = true;
}

void ProgressLine::erase()
{
    if (!m_shown)
        return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    m_shown = false;
    m_lastDrawMs = -1; // redraw at the next update
}

ConsoleHost::ConsoleHost(const QString &folderText)
    : m_folderText(folderText)
{
}

void ConsoleHost::SetStatus(const QString &suffix, const QString &text)
{
    Q_UNUSED(suffix);
    if (m_echo)
        printLine(StatusTexts::shown(text).toUtf8());
}

void ConsoleHost::pictureSaved(const QString &path)
{
    ++m_saved;
    if (m_echo)
        printLine(m_shownPath ? m_shownPath(path) : QDir::cleanPath(QFileInfo(path).absoluteFilePath()).toUtf8());
}

void ConsoleHost::pictureSaveFailed(const QString &path, const QString &reason)
{
    Q_UNUSED(path);
    ++m_savesFailed;
    // Every completed picture is saved here, so saves and failures count the pictures.
    m_progress.erase();
    const QString line = QCoreApplication::translate("Capture", "picture %1 not saved: %2")
                             .arg(m_saved + m_savesFailed)
                             .arg(StatusTexts::shown(reason));
    std::fprintf(stderr, "lumidex-capture: %s\n", line.toUtf8().constData());
    std::fflush(stderr);
}

void ConsoleHost::printLine(const QByteArray &bytes)
{
    m_progress.erase();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
