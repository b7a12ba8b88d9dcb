#include "consolehost.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <unistd.h>

namespace {
constexpr qint64 RedrawIntervalMs = 100;
constexpr qint64 RateWindowMs = 1000;
} // namespace

ProgressLine::ProgressLine()
    : m_enabled(::isatty(STDERR_FILENO) == 1)
{
    m_clock.start();
}

void ProgressLine::update(const Receiver &receiver, qint64 bytesRead)
{
    if (!m_enabled)
        return;
    const qint64 now = m_clock.elapsed();
    if (now - m_windowStartMs >= RateWindowMs) {
        m_bytesPerSecond = (bytesRead - m_windowStartBytes) * 1000 / (now - m_windowStartMs);
        m_windowStartMs = now;
        m_windowStartBytes = bytesRead;
    }
    if (m_lastDrawMs >= 0 && now - m_lastDrawMs < RedrawIntervalMs)
        return;
    m_lastDrawMs = now;

    const qint64 picture = receiver.picturesCompleted + 1;
    QString text;
    if (receiver.ReceiveState == rsData) {
        const qint64 pixelBytes = qint64(receiver.CaptureHeader.TotalBytes()) - CaptureHeaderBytes;
        const qint64 announcedLines = pixelBytes > 0 ? (pixelBytes + 639) / 640 : 0;
        text = QStringLiteral("picture %1: line %2 of %3").arg(picture).arg(receiver.LineRow).arg(announcedLines);
    } else {
        text = QStringLiteral("picture %1: waiting for the device").arg(picture);
    }
    text += QStringLiteral(", %1 bytes/s").arg(m_bytesPerSecond);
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
    printLine(text);
}

void ConsoleHost::pictureSaved(const QString &path)
{
    ++m_saved;
    printLine(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
}

void ConsoleHost::pictureSaveFailed(const QString &path, const QString &reason)
{
    Q_UNUSED(path);
    ++m_savesFailed;
    // Every completed picture is saved here, so saves and failures count the pictures.
    m_progress.erase();
    std::fprintf(stderr, "lumidex-capture: picture %lld not saved: %s\n",
                 static_cast<long long>(m_saved + m_savesFailed), reason.toUtf8().constData());
    std::fflush(stderr);
}

void ConsoleHost::printLine(const QString &line)
{
    m_progress.erase();
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
