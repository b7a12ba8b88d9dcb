// SPDX-License-Identifier: MIT
#include "sessionbus.h"

#include <QByteArray>
#include <QByteArrayList>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A bus daemon answers the first line of its handshake at once; a second is a long wait.
constexpr int AnswerBoundMs = 1000;

enum class Answer { Yes, No, NotAsked };

qint64 nowMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Waits for `events` on `fd` until `deadline`; whether they came.
bool waitFor(int fd, short events, qint64 deadline)
{
    for (;;) {
        const qint64 left = deadline - nowMs();
        if (left <= 0)
            return false;
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, int(left));
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

// The socket address of a "unix:path=…" or "unix:abstract=…" entry (values percent-escaped);
// false for any other kind.
bool unixAddress(const QByteArray &entry, sockaddr_un &address, socklen_t &length)
{
    if (!entry.startsWith("unix:"))
        return false;
    for (const QByteArray &pair : entry.mid(5).split(',')) {
        const bool abstract = pair.startsWith("abstract=");
        if (!abstract && !pair.startsWith("path="))
            continue;
        const QByteArray name = QByteArray::fromPercentEncoding(pair.mid(pair.indexOf('=') + 1));
        const qsizetype offset = abstract ? 1 : 0;
        if (name.isEmpty() || name.size() + offset >= qsizetype(sizeof address.sun_path))
            return false;
        address = {};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + offset, name.constData(), size_t(name.size()));
        length = socklen_t(offsetof(sockaddr_un, sun_path) + offset + name.size() + (abstract ? 0 : 1));
        return true;
    }
    return false;
}

// Opens the handshake as every client does and waits for the bus's first line.
Answer ask(const sockaddr_un &address, socklen_t length, qint64 deadline)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return Answer::NotAsked;
    Answer answer = Answer::No;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), length) == 0
        || (errno == EINPROGRESS && waitFor(fd, POLLOUT, deadline))) {
        QByteArray hello("\0AUTH EXTERNAL ", 15);
        hello += QByteArray::number(uint(::geteuid())).toHex() + "\r\n";
        char reply[64];
        if (::send(fd, hello.constData(), size_t(hello.size()), MSG_NOSIGNAL) == ssize_t(hello.size())
            && waitFor(fd, POLLIN, deadline) && ::recv(fd, reply, sizeof reply, 0) > 0)
            answer = Answer::Yes;
    } else if (errno == ENOENT || errno == ECONNREFUSED) {
        // No bus there at all: Qt finds that out at once by itself.
        answer = Answer::NotAsked;
    }
    ::close(fd);
    return answer;
}

Answer askSessionBus()
{
    QByteArray addresses = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    if (addresses.isEmpty()) {
        // Where the bus library looks without an address.
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        struct stat info = {};
        if (runtime.isEmpty() || ::stat((runtime + "/bus").constData(), &info) != 0 || !S_ISSOCK(info.st_mode))
            return Answer::NotAsked;
        addresses = "unix:path=" + runtime + "/bus";
    }
    const qint64 deadline = nowMs() + AnswerBoundMs;
    for (const QByteArray &entry : addresses.split(';')) {
        sockaddr_un address{};
        socklen_t length = 0;
        // The bus library takes the first entry it can connect to, as here.
        if (!unixAddress(entry, address, length))
            return Answer::NotAsked;
        const Answer answer = ask(address, length, deadline);
        if (answer != Answer::NotAsked)
            return answer;
    }
    return Answer::NotAsked;
}

} // namespace

bool leaveSilentSessionBus()
{
    if (askSessionBus() != Answer::No)
        return false;
    // An address that names no socket fails at once, without starting a bus of its own as an
    // unset one may.
    return ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/dev/null/no-answer", 1) == 0;
}
