// The caller on standard input and output, for a BBS or an inetd-style launcher that
// connects the door's standard streams to the caller (or for a pipe in a test).
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host/lines/idle.h"
#include "platform/host/lines/stream_line.h"

namespace host {

namespace {
bool g_stdio_in_use = false;
}  // namespace

bool StdioLineInUse() { return g_stdio_in_use; }

std::unique_ptr<Line> MakeStdioLine(Pc& pc, std::string& error) {
    if (g_stdio_in_use) {
        error = "standard input and output are already the line of another port";
        return nullptr;
    }
    int in = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    int out = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (in < 0 || out < 0) {
        error = std::string("standard input or output is not open: ") + std::strerror(errno);
        if (in >= 0) close(in);
        if (out >= 0) close(out);
        return nullptr;
    }
    // Nothing else in the process may write into the caller's stream (the screen shown at
    // program end, a stray message), nor read the caller's keys.
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    // A terminal on standard input is the caller's terminal: raw, so every key reaches
    // the door at once and the door does the echoing; given back at the end.
    termios saved{};
    if (isatty(in) && tcgetattr(in, &saved) == 0) {
        termios raw = saved;
        cfmakeraw(&raw);
        raw.c_oflag = saved.c_oflag & ~static_cast<tcflag_t>(OPOST);
        tcsetattr(in, TCSANOW, &raw);
        int keep = fcntl(in, F_DUPFD_CLOEXEC, 3);  // outlives the line's own descriptor
        AddRestoreStep([keep, saved] {
            tcsetattr(keep, TCSANOW, &saved);
            close(keep);
        });
    }
    g_stdio_in_use = true;
    return std::make_unique<StreamLine>(pc, in, out, true);
}

}  // namespace host
