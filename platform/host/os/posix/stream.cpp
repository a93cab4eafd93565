// Stream handles as file descriptors: read(), write(), the status flags and TCP_NODELAY of
// a shared descriptor, the standard streams, a terminal's modes through termios.
#include "platform/host/os/stream.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host/os/files.h"
#include "platform/host/os/posix/fd.h"
#include "platform/host/os/process.h"

namespace os {

std::string ErrorText(SystemError error) {
    if (error == kNotRegularFile) return "not a regular file";
    return std::strerror(error);
}

IoResult Read(Handle handle, void* buffer, std::size_t size) {
    for (;;) {
        ssize_t n = read(Fd(handle), buffer, size);
        if (n > 0) return {Io::kDone, static_cast<std::size_t>(n), 0};
        if (n == 0) return {Io::kEnd, 0, 0};
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return {Io::kWouldBlock, 0, 0};
        return {Io::kFailed, 0, errno};
    }
}

IoResult Write(Handle handle, const void* data, std::size_t size) {
    for (;;) {
        ssize_t n = write(Fd(handle), data, size);
        if (n >= 0) return {Io::kDone, static_cast<std::size_t>(n), 0};
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return {Io::kWouldBlock, 0, 0};
        return {Io::kFailed, 0, errno};
    }
}

void Close(Handle handle) {
    if (handle.Valid()) close(Fd(handle));
}

Borrowed Borrow(Handle handle) {
    Borrowed b;
    b.handle = handle;
    if (!handle.Valid()) return b;
    int fd = Fd(handle);
    b.flags = fcntl(fd, F_GETFL);
    socklen_t len = sizeof b.no_delay;
    if (getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &b.no_delay, &len) != 0) b.no_delay = -1;
    return b;
}

void UseNonBlocking(const Borrowed& b) {
    if (b.handle.Valid() && b.flags >= 0) fcntl(Fd(b.handle), F_SETFL, b.flags | O_NONBLOCK);
}

bool GathersSmallWrites(const Borrowed& b) { return b.no_delay == 0; }

// Only calls that are safe in a signal handler.
void GiveBack(const Borrowed& b) {
    if (!b.handle.Valid() || b.flags < 0) return;
    int fd = Fd(b.handle);
    fcntl(fd, F_SETFL, b.flags);
    if (b.no_delay >= 0) setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &b.no_delay, sizeof b.no_delay);
}

void KeepFromChildren(Handle handle) { fcntl(Fd(handle), F_SETFD, FD_CLOEXEC); }

Handle StandardInput() { return Handle(STDIN_FILENO); }
Handle StandardOutput() { return Handle(STDOUT_FILENO); }
Handle StandardError() { return Handle(STDERR_FILENO); }
bool IsTerminal(Handle handle) { return handle.Valid() && isatty(Fd(handle)); }

bool SameStream(Handle a, Handle b) {
    struct stat sa {
    }, sb{};
    if (!a.Valid() || !b.Valid() || fstat(Fd(a), &sa) != 0 || fstat(Fd(b), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool TakeStandardStreams(Handle& in, Handle& out, std::string& error) {
    int i = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    int o = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (i < 0 || o < 0) {
        error = std::strerror(errno);
        if (i >= 0) close(i);
        if (o >= 0) close(o);
        return false;
    }
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    in = Handle(i);
    out = Handle(o);
    return true;
}

void MakeRawUntilExit(Handle terminal) {
    int fd = Fd(terminal);
    termios saved{};
    if (!isatty(fd) || tcgetattr(fd, &saved) != 0) return;
    termios raw = saved;
    cfmakeraw(&raw);
    raw.c_oflag = saved.c_oflag & ~static_cast<tcflag_t>(OPOST);
    tcsetattr(fd, TCSANOW, &raw);
    int keep = fcntl(fd, F_DUPFD_CLOEXEC, 3);  // outlives the handle the caller closes
    AddRestoreStep([keep, saved] {
        tcsetattr(keep, TCSANOW, &saved);
        close(keep);
    });
}

}  // namespace os
