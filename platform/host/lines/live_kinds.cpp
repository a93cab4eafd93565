// MakeLiveLine: the lines of live callers, every kind of kLineKinds (kinds.cpp) but file:.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host/lines/kinds.h"
#include "platform/host/lines/stream_line.h"

namespace host {

namespace {

bool ParseFd(const std::string& s, int& fd) {
    if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos)
        return false;
    fd = std::stoi(s);
    return true;
}

std::unique_ptr<Line> InheritedSocket(Pc& pc, const std::string& value, std::string& error) {
    std::string number = value;
    bool telnet = false;
    if (auto colon = value.find(':'); colon != std::string::npos) {
        std::string kind = value.substr(colon + 1);
        number = value.substr(0, colon);
        if (kind == "telnet") {
            telnet = true;
        } else if (kind != "raw") {
            error = "socket:" + value + ": the kind after the descriptor is raw or telnet";
            return nullptr;
        }
    }
    int fd = -1;
    if (!ParseFd(number, fd)) {
        error = "socket:" + value + " does not name a descriptor number";
        return nullptr;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) {
        error = "socket:" + number + ": descriptor " + number + " is not an open socket";
        return nullptr;
    }
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0 && errno == ENOTCONN) {
        error = "socket:" + number + ": the socket is not connected to a caller";
        return nullptr;
    }
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    return telnet ? MakeTelnetLine(pc, fd) : MakeSocketLine(pc, fd);
}

}  // namespace

std::unique_ptr<Line> MakeLiveLine(const std::string& line, std::string& error) {
    Pc& pc = ThePc();
    // A caller who hangs up must not kill the program with SIGPIPE: the write fails, and
    // the carrier drops.
    signal(SIGPIPE, SIG_IGN);
    auto value_of = [&line](const char* prefix) -> const char* {
        std::size_t n = std::strlen(prefix);
        return line.compare(0, n, prefix) == 0 ? line.c_str() + n : nullptr;
    };
    if (const char* where = value_of("tcp-listen:")) {
        int fd = AcceptCaller(where, error);
        if (fd < 0) return nullptr;
        return MakeSocketLine(pc, fd);
    }
    if (const char* where = value_of("telnet-listen:")) {
        int fd = AcceptCaller(where, error);
        if (fd < 0) return nullptr;
        return MakeTelnetLine(pc, fd);
    }
    if (const char* where = value_of("tcp-connect:")) {
        int fd = ConnectTo(where, error);
        if (fd < 0) return nullptr;
        return MakeSocketLine(pc, fd);
    }
    if (const char* where = value_of("telnet-connect:")) {
        int fd = ConnectTo(where, error);
        if (fd < 0) return nullptr;
        return MakeTelnetLine(pc, fd);
    }
    if (const char* value = value_of("socket:")) return InheritedSocket(pc, value, error);
    if (line == "pty") {
        std::string name;
        return MakePtyLine(pc, PtyOpen::kWaitForTerminal, name, error);
    }
    if (const char* device = value_of("tty:")) {
        if (!*device) {
            error = "tty: needs a device, such as tty:/dev/ttyS0";
            return nullptr;
        }
        return MakeTtyLine(pc, device, nullptr, error);
    }
    if (line == "stdio") return MakeStdioLine(pc, error);
    error = "unknown line '" + line + "' (use " + LineKindList() + ")";
    return nullptr;
}

}  // namespace host
