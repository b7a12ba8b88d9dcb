// SPDX-License-Identifier: MIT
// A full disk without filling one: a lowered file-size limit makes writes past it come back
// short, for root as well. The signal that a write starting at the limit raises keeps its
// default action, which ends the process, as on a user's machine: code that provokes it, or a
// program that does not guard against it, dies in the test too.
#pragma once

#include <sys/resource.h>

// Lowers the calling process's limit for good. Calls nothing but system calls, so a child
// process may use it between fork and exec: the limit then binds the program alone.
inline bool lowerFileSizeLimit(rlim_t bytes)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0)
        return false;
    limit.rlim_cur = bytes;
    return setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

// Lowers this process's limit for its lifetime, for the tests that run the saving code in the
// test process itself.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_active = lowerFileSizeLimit(bytes);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_saved); }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    [[nodiscard]] bool active() const { return m_active; }

private:
    rlimit m_saved{};
    bool m_active = false;
};
