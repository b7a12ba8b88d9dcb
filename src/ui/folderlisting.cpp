// SPDX-License-Identifier: MIT
#include "folderlisting.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>
#include <utility>

QString absoluteFolderPath(const QString &path)
{
    // A relative path is resolved against the working directory, then tidied as text: "/a/b/../c/"
    // becomes "/a/c". Symbolic links are not followed.
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

void NameBlock::append(QStringView name)
{
    m_text.append(name);
    // Each entry is the offset just past its name: "ab" then "cde" store 2 and 5, so `at(1)` takes
    // 3 characters from offset 2.
    m_ends.push_back(quint32(m_text.size()));
}

NameBlock NameBlock::sortedByName() const
{
    // Indices are sorted rather than names, so the text is copied only once, in final order.
    std::vector<quint32> order(m_ends.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = quint32(i);
    std::sort(order.begin(), order.end(), [this](quint32 a, quint32 b) {
        const QStringView left = at(a);
        const QStringView right = at(b);
        const int folded = left.compare(right, Qt::CaseInsensitive);
        // The exact comparison settles ties, so "Pics" always comes before "pics".
        return folded != 0 ? folded < 0 : left.compare(right) < 0;
    });
    NameBlock sorted;
    sorted.m_text.reserve(m_text.size());
    sorted.m_ends.reserve(m_ends.size());
    for (quint32 i : order)
        sorted.append(at(i));
    return sorted;
}

FolderReader::FolderReader()
{
    m_thread.setMaxThreadCount(1);
    m_thread.setExpiryTimeout(0);
}

FolderReader::~FolderReader()
{
    // Must precede the wait, which would otherwise last until the whole folder is read.
    cancel();
    m_thread.waitForDone();
}

void FolderReader::cancel()
{
    m_wanted->fetch_add(1);
}

void FolderReader::read(FolderQuery query, QObject *context, std::function<void(FolderListing)> done)
{
    // `fetch_add` returns the old value: the first read gets 1, and a second, taking 2, makes the
    // first stale.
    const quint64 number = m_wanted->fetch_add(1) + 1;
    // The task shares ownership of the counter, so a result still queued after the reader is gone
    // can check it.
    const std::shared_ptr<std::atomic<quint64>> wanted = m_wanted;
    m_thread.start([number, wanted, query = std::move(query), context, done = std::move(done)]() mutable {
        // Sub-folders whatever their names; files by the query's names, a letter's case aside.
        QDir::Filters filters = QDir::AllDirs | QDir::NoDotAndDotDot;
        if (query.withFiles)
            filters |= QDir::Files;
        QDirIterator entries(query.folder, query.fileNames, filters);
        FolderListing read;
        while (entries.hasNext()) {
            if (wanted->load() != number)
                return;
            entries.next();
            const QFileInfo info = entries.fileInfo();
            (info.isDir() ? read.folders : read.files).append(entries.fileName());
        }
        FolderListing sorted{read.folders.sortedByName(), read.files.sortedByName()};
        read = {};
        if (wanted->load() != number)
            return;
        QMetaObject::invokeMethod(
            context,
            [number, wanted, done = std::move(done), sorted = std::move(sorted)]() mutable {
                // Checked again on delivery, since another read or a cancel may come while the
                // call is queued.
                if (wanted->load() == number)
                    done(std::move(sorted));
            },
            Qt::QueuedConnection);
    });
}

RowFeed::RowFeed(QObject *parent)
    : QObject(parent)
{
    m_timer.setInterval(0);
    connect(&m_timer, &QTimer::timeout, this, &RowFeed::feed);
}

void RowFeed::start(qsizetype total, std::function<void(qsizetype, qsizetype)> grow, std::function<void()> done)
{
    reset();
    m_total = total;
    m_grow = std::move(grow);
    m_done = std::move(done);
    // The first batch goes in directly, so for up to `RowsPerTurn` rows, or none, `done` runs
    // before `start` returns.
    feed();
}

void RowFeed::reset()
{
    m_timer.stop();
    m_total = 0;
    m_shown = 0;
    m_complete = false;
    m_grow = {};
    m_done = {};
}

void RowFeed::feed()
{
    // A total of 20000 goes in as 8192, 8192 and 3616.
    const qsizetype count = std::min<qsizetype>(RowsPerTurn, m_total - m_shown);
    if (count > 0) {
        m_grow(m_shown, count);
        m_shown += count;
    }
    if (m_shown < m_total) {
        m_timer.start();
        return;
    }
    m_timer.stop();
    m_complete = true;
    // Moved out before the call, so `done` may itself call `start` or `reset` without destroying
    // the function being run.
    if (auto done = std::exchange(m_done, {}))
        done();
}
