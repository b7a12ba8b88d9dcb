// SPDX-License-Identifier: MIT
#include "streamtrace.h"

#include "reception/receptionsession.h"

#include <QStringList>

#include <cstdio>

namespace {
constexpr int LineEvery = 20;
constexpr qsizetype StrayShown = 8;
constexpr qsizetype GreetingShown = 64;
} // namespace

StreamTrace::StreamTrace(std::function<QByteArray(const QString &)> shownPath)
    : m_shownPath(std::move(shownPath))
{
}

void StreamTrace::startClock()
{
    // Until this call the clock is invalid, and print() then leaves the time column out.
    m_clock.start();
}

QString StreamTrace::escaped(const QByteArray &bytes)
{
    QString text;
    for (const char c : bytes) {
        // Plain char may be signed: without the cast a byte such as 0xE9 would be negative, fail
        // the range test for the wrong reason and not format as two hex digits.
        const auto byte = quint8(c);
        if (byte == '\r')
            text += QStringLiteral("\\r");
        else if (byte == '\n')
            text += QStringLiteral("\\n");
        else if (byte == '\t')
            text += QStringLiteral("\\t");
        else if (byte == '\\' || byte == '"')
            text += QLatin1Char('\\') + QString(QLatin1Char(char(byte)));
        else if (byte >= 0x20 && byte < 0x7F)
            text += QLatin1Char(char(byte));
        else
            text += QStringLiteral("\\x%1").arg(byte, 2, 16, QLatin1Char('0'));
    }
    return text;
}

void StreamTrace::print(qint64 offset, const QString &text)
{
    // The byte overload does the printing, so that saveSettled() can pass path bytes on exactly as
    // m_shownPath gave them, with no trip through QString.
    print(offset, text.toUtf8());
}

void StreamTrace::print(qint64 offset, const QByteArray &text)
{
    // Ten columns keep the events aligned; a longer offset widens its line and is not cut.
    QByteArray line = QByteArray::number(offset).rightJustified(10) + "  ";
    // Milliseconds to seconds with three decimals: 1234 prints as "+1.234s".
    if (m_clock.isValid())
        line += '+' + QByteArray::number(double(m_clock.elapsed()) / 1000.0, 'f', 3) + "s  ";
    line += text + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    // A redirected stdout is normally block-buffered; flushing lets a reader of a pipe see each
    // event as it happens.
    std::fflush(stdout);
}

void StreamTrace::printPlain(const QString &text)
{
    const QByteArray line = text.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

void StreamTrace::flushHeldBack()
{
    // The offset is that of the held line itself, but the time print() adds is the moment of
    // flushing. Both offsets go back to -1, so a second flush prints nothing.
    if (m_heldLineOffset >= 0)
        print(m_heldLineOffset, QStringLiteral("line %1 of %2").arg(m_heldLine + 1).arg(m_announced));
    m_heldLineOffset = -1;
    if (m_dropOffset >= 0) {
        print(m_dropOffset,
              QStringLiteral("lines %1 to %2 dropped: past the 240th row (%3 lines)")
                  .arg(m_firstDropped + 1)
                  .arg(m_lastDropped + 1)
                  .arg(m_lastDropped - m_firstDropped + 1));
    }
    m_dropOffset = -1;
}

void StreamTrace::strayBytesSkipped(qint64 offset, qint64 count, const QByteArray &first)
{
    QStringList hex;
    for (qsizetype i = 0; i < qMin(first.size(), StrayShown); ++i)
        hex << QStringLiteral("%1").arg(quint8(first.at(i)), 2, 16, QLatin1Char('0'));
    // Tests the full count, not the size of `first`, which may hold only the start of what was
    // skipped.
    if (count > StrayShown)
        hex << QStringLiteral("...");
    m_strayBytes += count;
    print(offset, QStringLiteral("stray bytes skipped: %1 (%2)").arg(count).arg(hex.join(QLatin1Char(' '))));
}

void StreamTrace::syncFound(qint64 offset)
{
    print(offset, QStringLiteral("sync string found"));
}

void StreamTrace::greetingReceived(qint64 offset, qint64 count, const QByteArray &first, bool ended)
{
    QString text = escaped(first.left(GreetingShown));
    if (count > GreetingShown)
        text += QStringLiteral("...");
    print(offset,
          ended ? QStringLiteral("greeting: \"%1\" (%2 bytes)").arg(text).arg(count)
                : QStringLiteral("greeting so far: \"%1\" (%2 bytes, no carriage return)").arg(text).arg(count));
}

void StreamTrace::replySent(qint64 offset, bool sent)
{
    print(offset,
          sent ? QStringLiteral("reply sent: \"OK\\r\"")
               : QStringLiteral("reply refused by the port; waiting for another carriage return"));
}

void StreamTrace::headerReceived(qint64 offset, const CaptureHeaderRecord &header)
{
    // Kept for the "of N" in the line events that follow, including those printed later from
    // flushHeldBack().
    m_announced = header.announcedLines();
    print(offset, QStringLiteral("header: %1, %2 lines announced").arg(header.summary()).arg(m_announced));
}

void StreamTrace::lineReceived(qint64 offset, qint32 line, bool drawn)
{
    if (!drawn) {
        // Prints the last drawn line before the run of drops opens, so the output stays in stream
        // order. After a multiple of 20 nothing is held and this is skipped.
        if (m_heldLineOffset >= 0)
            flushHeldBack();
        if (m_dropOffset < 0) {
            m_dropOffset = offset;
            m_firstDropped = line;
        }
        // Each further drop only moves the end of the run; the offset stays that of its first
        // line.
        m_lastDropped = line;
        return;
    }
    if ((line + 1) % LineEvery == 0) {
        // The line held before this one was not the last after all, so it is forgotten unprinted.
        m_heldLineOffset = -1;
        print(offset, QStringLiteral("line %1 of %2").arg(line + 1).arg(m_announced));
        return;
    }
    // Each drawn line replaces the one before. With 50 lines, 20 and 40 print on arrival and 50
    // prints when pictureCompleted() flushes.
    m_heldLineOffset = offset;
    m_heldLine = line;
}

void StreamTrace::lineCutShort(qint64 offset, qint32 line, int bytes)
{
    // What is held came earlier in the stream, so it has to be printed first.
    flushHeldBack();
    ++m_linesCutShort;
    print(offset, QStringLiteral("line %1 cut short: %2 of 640 bytes, dropped").arg(line + 1).arg(bytes));
}

void StreamTrace::pictureCompleted(qint64 offset, qint64 number)
{
    flushHeldBack();
    print(offset, QStringLiteral("picture %1 completed").arg(number));
}

void StreamTrace::saveSettled(qint64 offset, const SaveResult &result)
{
    if (result.saved()) {
        print(offset, QByteArrayLiteral("saved: ") + m_shownPath(result.path));
        return;
    }
    ++m_savesFailed;
    print(offset,
          QByteArrayLiteral("not saved: ") + m_shownPath(result.path) + ": " + result.failure().text().toUtf8());
}

void StreamTrace::finish(ReceptionSession &reception)
{
    flushHeldBack();
    // Stray bytes of a hunt still going on, a greeting still without its end.
    reception.reportUnfinished();
    // Taken after reportUnfinished(), whose reports come back through this object's own methods
    // and can still raise m_strayBytes before the totals are printed.
    const StreamPosition end = reception.position();
    printPlain(QStringLiteral("summary: pictures completed: %1").arg(end.picturesCompleted));
    printPlain(QStringLiteral("summary: stray bytes skipped: %1").arg(m_strayBytes));
    printPlain(QStringLiteral("summary: lines dropped past the 240th: %1").arg(end.linesDropped));
    printPlain(QStringLiteral("summary: lines cut short: %1").arg(m_linesCutShort));
    // Unlike the other totals, this one appears only when it is not zero.
    if (m_savesFailed > 0)
        printPlain(QStringLiteral("summary: saves failed: %1").arg(m_savesFailed));
    // The phase in which the bytes ran out tells how far an unfinished picture got; any phase not
    // named here counts as between pictures.
    switch (end.phase) {
    case rsLineEnd:
        printPlain(QStringLiteral("summary: the stream ended inside picture %1, in its greeting").arg(end.picture()));
        break;
    case rsHeader:
        printPlain(QStringLiteral("summary: the stream ended inside picture %1, in its header (%2 of 12 bytes)")
                       .arg(end.picture())
                       .arg(end.headerBytes));
        break;
    case rsData:
        printPlain(QStringLiteral("summary: the stream ended inside picture %1, at line %2 of %3")
                       .arg(end.picture())
                       .arg(end.line)
                       .arg(end.announcedLines));
        break;
    default:
        printPlain(QStringLiteral("summary: the stream ended between pictures"));
        break;
    }
}
