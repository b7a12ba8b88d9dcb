// Writes a file so that it appears under its name only once it is complete: a crash, a full
// disk or a failed write never leaves a partial file and never harms a file of the same name.
// On Linux the data goes to an unnamed temporary file in the target's folder (nothing is left
// behind if the process dies) that is linked in under the name at the end. Elsewhere QSaveFile
// does the same with a named temporary file.
#pragma once

#include <QSaveFile>
#include <QString>

#include <memory>

class AtomicFile
{
public:
    explicit AtomicFile(QString path);
    ~AtomicFile(); // discards what was not committed
    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;

    [[nodiscard]] bool open();
    // Writes all of `bytes` unless the file system refuses; returns how many were written,
    // -1 when none could be.
    qint64 write(const char *bytes, qint64 count);
    // Puts the complete file in place of `path`.
    [[nodiscard]] bool commit();

private:
    QString m_path;
    int m_fd = -1;
    std::unique_ptr<QSaveFile> m_fallback;
};
