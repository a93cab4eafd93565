// A pseudo-terminal line: a terminal program (screen, minicom, socat, cu) opens the other
// side as if it were a serial port wired to the caller's modem.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/host/lines/stream_line.h"

namespace host {

namespace {

// While nobody has the other side open, the master reports POLLHUP, and reading it fails
// with EIO. The carrier is up while a terminal program has it open.
bool OtherSideOpen(int master) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 0) < 0) return false;
    return (p.revents & POLLHUP) == 0;
}

class PtyLine : public StreamLine {
public:
    PtyLine(Pc& pc, int master) : StreamLine(pc, master, master, OtherSideOpen(master)) {}

    ModemInputs Inputs(Nanos now) override {
        // Look again for a terminal program now and then while there is none.
        if (!Connected() && (now - last_look_ >= kLookEvery || now < last_look_)) {
            last_look_ = now;
            if (OtherSideOpen(ReadFd())) SetConnected(true);
        }
        return StreamLine::Inputs(now);
    }

protected:
    void ReadEnded(int error) override {
        (void)error;
        // EIO: the terminal program closed its side; it may open it again.
        SetConnected(false);
    }

private:
    static constexpr Nanos kLookEvery = 50'000'000;
    Nanos last_look_ = 0;
};

}  // namespace

std::unique_ptr<Line> MakePtyLine(Pc& pc, PtyOpen opening, std::string& slave_name,
                                  std::string& error) {
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        error = std::string("cannot make a pseudo-terminal: ") + std::strerror(errno);
        if (master >= 0) close(master);
        return nullptr;
    }
    const char* name = ptsname(master);
    slave_name = name ? name : "";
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
    int once = open(slave_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (once >= 0) close(once);
    std::fprintf(stderr, "caller's line: pseudo-terminal %s\n", slave_name.c_str());
    std::fflush(stderr);
    if (opening == PtyOpen::kWaitForTerminal) {
        // POLLHUP is reported at once while nobody is there: look again every 20 ms.
        while (!OtherSideOpen(master)) usleep(20'000);
    }
    return std::make_unique<PtyLine>(pc, master);
}

}  // namespace host
