// A full disk without filling one: a lowered file size limit makes writes past it come back
// short, for root as well.
#pragma once

#include <csignal>
#include <sys/resource.h>

// Lowers the calling process's limit for good and ignores the signal a write past it raises.
// Calls nothing but system calls, so a child process may use it between fork and exec.
inline bool lowerFileSizeLimit(rlim_t bytes)
{
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0)
        return false;
    limit.rlim_cur = bytes;
    return setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

// Lowers this process's limit for its lifetime.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
        : m_savedHandler(std::signal(SIGXFSZ, SIG_IGN))
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_active = lowerFileSizeLimit(bytes);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_savedHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    [[nodiscard]] bool active() const { return m_active; }

private:
    void (*m_savedHandler)(int) = nullptr;
    rlimit m_saved{};
    bool m_active = false;
};
