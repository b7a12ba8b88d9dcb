// SPDX-License-Identifier: MIT
#include "consolehost.h"

#include "capturetext.h"
#include "jsonevents.h"

#include "picture/savepaths.h"
#include "reception/receptionsession.h"
#include "reception/statustexts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {
// Turns what a reception session signals into console lines and one automatic save per completed
// picture. Status texts, paths, events and errors all pass through emitLine, which writes at once
// when no save is pending and otherwise queues them. A completed picture puts a placeholder in
// that queue; when its save ends, the outcome takes the placeholder's position and the lines
// behind it are released, up to the next placeholder. The progress line bypasses the queue and is
// erased before queued or direct lines are written.
constexpr qint64 RedrawIntervalMs = 100;
} // namespace

ProgressLine::ProgressLine()
    : m_enabled(::isatty(STDERR_FILENO) == 1)
{
    m_clock.start();
}

void ProgressLine::update(const StreamPosition &at, const ReceptionProgress &progress)
{
    if (!m_enabled)
        return;
    const qint64 now = m_clock.elapsed();
    // A negative last time means nothing has been drawn since the start or the last erase, so that
    // update draws at once. After a draw at 1000 ms, a call at 1060 ms is skipped and one at 1100
    // ms draws.
    if (m_lastDrawMs >= 0 && now - m_lastDrawMs < RedrawIntervalMs)
        return;
    m_lastDrawMs = now;

    QString text;
    if (at.phase == rsData) {
        text = CaptureText::tr("picture %1: line %2 of %3").arg(at.picture()).arg(at.line).arg(at.announcedLines);
    } else {
        text = CaptureText::tr("picture %1: waiting for the device").arg(at.picture());
    }
    text += CaptureText::tr(", %1 bytes/s").arg(progress.bytesPerSecond());
    // Clear to the end of the line: the previous text may have been longer.
    std::fprintf(stderr, "\r%s\033[K", text.toUtf8().constData());
    std::fflush(stderr);
    m_shown = true;
}

void ProgressLine::erase()
{
    // With no line on show nothing is written, so standard error sent to a file gets no escape
    // sequences from here.
    if (!m_shown)
        return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    m_shown = false;
    m_lastDrawMs = -1; // redraw at the next update
}

ConsoleHost::ConsoleHost(const QString &folderText, ReceptionSession *reception)
    : m_folderText(folderText)
    , m_reception(reception)
{
    if (!reception)
        return;
    QObject::connect(reception, &ReceptionSession::statusChanged, &m_following,
                     [this](const QString &suffix, const QString &text) { SetStatus(suffix, text); });
    QObject::connect(reception, &ReceptionSession::pictureCompleted, &m_following,
                     [this](const FrameStore &frame, qint64 end) { pictureCompleted(frame, end); });
}

void ConsoleHost::SetStatus(const QString &suffix, const QString &text)
{
    // Counted even when echo is off or JSON is on, because the started event derives its number
    // from it: after two completions the next header is picture 3.
    if (suffix == StatusTexts::CompleteSuffix)
        ++m_completed;
    if (m_json) {
        // The header's summary is the text that announces a picture.
        if (suffix == StatusTexts::ReceivingSuffix)
            event(JsonEvents::Started,
                  {{QStringLiteral("picture"), m_completed + 1}, {QStringLiteral("header"), text}});
        return;
    }
    if (m_echo)
        printLine(StatusTexts::shown(text).toUtf8());
}

void ConsoleHost::pictureSaved(const QString &path)
{
    ++m_saved;
    const QByteArray shown = shownPath(path);
    if (m_json)
        event(JsonEvents::Saved,
              {{QStringLiteral("picture"), m_saved + m_savesFailed},
               {QStringLiteral("path"), QFile::decodeName(shown)},
               {QStringLiteral("uri"), fileUrl(shown).toString(QUrl::FullyEncoded)}});
    else if (m_echo)
        printLine(shown);
}

void ConsoleHost::pictureNotSaved(const SaveResult &result)
{
    const QString &path = result.path;
    const QString reason = result.failure().text();
    ++m_savesFailed;
    // Every completed picture is saved here, so saves and failures count the pictures.
    const qint64 picture = m_saved + m_savesFailed;
    event(JsonEvents::NotSaved,
          {{QStringLiteral("picture"), picture},
           {QStringLiteral("path"), QFile::decodeName(shownPath(path))},
           {QStringLiteral("uri"), fileUrl(shownPath(path)).toString(QUrl::FullyEncoded)},
           {QStringLiteral("reason"), reason}});
    const QString line = CaptureText::tr("picture %1 not saved: %2").arg(picture).arg(StatusTexts::shown(reason));
    emitLine(Stream::Errors, "lumidex-capture: " + line.toUtf8());
}

QByteArray ConsoleHost::shownPath(const QString &path) const
{
    return m_shownPath ? m_shownPath(path) : QDir::cleanPath(QFileInfo(path).absoluteFilePath()).toUtf8();
}

void ConsoleHost::event(const char *name, QJsonObject fields)
{
    if (m_json)
        emitLine(Stream::Output, JsonEvents::line(name, std::move(fields)));
}

void ConsoleHost::pictureCompleted(const FrameStore &frame, qint64 end)
{
    // The placeholder goes in before the save starts, so that lines emitted from here on queue
    // behind it.
    m_held.push_back({Stream::SavePending, {}});
    m_saver.save(frame, m_folderText, [this, end](const SaveResult &result) {
        // Results come in order, and every line ahead of this save has gone out already.
        Q_ASSERT(!m_held.empty() && m_held.front().stream == Stream::SavePending);
        // While this is set, emitLine collects lines in m_settling, so what the outcome, the
        // follower and the session's reaction print stays ahead of the lines already held.
        m_inSettle = true;
        tell(end, result);
        m_reception->pictureHandled(result.failure());
        m_inSettle = false;
        m_held.pop_front();
        std::deque<Line> ready = std::move(m_settling);
        m_settling.clear();
        // With P for a placeholder, a queue of P1, a, P2, b and an outcome s1 writes s1, a and
        // leaves P2, b.
        while (!m_held.empty() && m_held.front().stream != Stream::SavePending) {
            ready.push_back(std::move(m_held.front()));
            m_held.pop_front();
        }
        write(ready);
    });
    if (m_tellAtOnce)
        m_saver.settleAll();
}

void ConsoleHost::tell(qint64 end, const SaveResult &result)
{
    if (result.saved())
        pictureSaved(result.path);
    else
        pictureNotSaved(result);
    if (m_follower)
        m_follower(end, result);
}

void ConsoleHost::settleSaves()
{
    m_saver.settleAll();
}

void ConsoleHost::printLine(const QByteArray &bytes)
{
    emitLine(Stream::Output, bytes);
}

void ConsoleHost::emitLine(Stream stream, const QByteArray &bytes)
{
    // Tested first because the placeholder of the save being settled is still at the front of
    // m_held; the other order would put its outcome behind later lines.
    if (m_inSettle)
        m_settling.push_back({stream, bytes});
    else if (!m_held.empty())
        m_held.push_back({stream, bytes});
    else
        write({{stream, bytes}});
}

void ConsoleHost::write(const std::deque<Line> &lines)
{
    if (lines.empty())
        return;
    m_progress.erase();
    // Lines in a row for one stream go out in one write.
    QByteArray run;
    Stream runStream = Stream::Output;
    const auto flush = [&] {
        if (run.isEmpty())
            return;
        FILE *file = runStream == Stream::Errors ? stderr : stdout;
        if (file == stdout && m_outputClosed) {
            run.clear();
            return;
        }
        // Cleared so that a failure that sets no error number is reported as EIO, not with a stale
        // one.
        errno = 0;
        const bool written = std::fwrite(run.constData(), 1, size_t(run.size()), file) == size_t(run.size());
        // fwrite may only fill the buffer, so the result of the flush counts too. Failures on
        // standard error are ignored.
        if ((std::fflush(file) != 0 || !written) && file == stdout) {
            const int error = errno;
            // Set before the callback, so that lines it prints to standard output are dropped and
            // it is not called again.
            m_outputClosed = true;
            if (m_outputCloses)
                m_outputCloses(QString::fromLocal8Bit(std::strerror(error ? error : EIO)));
        }
        run.clear();
    };
    for (const Line &line : lines) {
        if (line.stream != runStream)
            flush();
        runStream = line.stream;
        run += line.bytes;
        run += '\n';
    }
    flush();
}
