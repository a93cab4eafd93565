// Pseudo-terminals through posix_openpt().
#include "platform/host/os/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host/os/posix/fd.h"

namespace os {

Handle OpenPty(std::string& name, std::string& error) {
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        error = std::strerror(errno);
        if (master >= 0) close(master);
        return kNoHandle;
    }
    const char* other = ptsname(master);
    name = other ? other : "";
    // The other side is a serial line, not a terminal with a line discipline: raw, so the
    // terminal program gets every byte at once and nothing is echoed back to the door.
    // (termios set on the master applies to the other side.)
    termios t{};
    if (tcgetattr(master, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(master, TCSANOW, &t);
    }
    // Open and close the other side once, so "nobody there" shows as POLLHUP from now on
    // (before its first opening a master reports nothing at all).
    int once = open(name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (once >= 0) close(once);
    return Handle(master);
}

// While nobody has the other side open, the master reports POLLHUP, and reading it fails
// with EIO.
bool PtyOtherSideOpen(Handle master) {
    pollfd p{Fd(master), POLLIN, 0};
    if (poll(&p, 1, 0) < 0) return false;
    return (p.revents & POLLHUP) == 0;
}

}  // namespace os
