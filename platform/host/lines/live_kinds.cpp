// MakeLiveLine: the lines of live callers, every kind of kLineKinds (kinds.cpp) but file:.
#include <cstring>

#include "platform/host/lines/kinds.h"
#include "platform/host/lines/stream_line.h"
#include "platform/host/os/process.h"
#include "platform/host/os/socket.h"
#include "platform/host/os/stream.h"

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
    const os::Handle socket(fd);
    if (!os::IsSocket(socket)) {
        error = "socket:" + number + ": descriptor " + number + " is not an open socket";
        return nullptr;
    }
    if (!os::IsConnected(socket)) {
        error = "socket:" + number + ": the socket is not connected to a caller";
        return nullptr;
    }
    os::KeepFromChildren(socket);
    return telnet ? MakeTelnetLine(pc, socket) : MakeSocketLine(pc, socket);
}

}  // namespace

std::unique_ptr<Line> MakeLiveLine(const std::string& line, std::string& error) {
    Pc& pc = ThePc();
    // A caller who hangs up must not end the program: the write fails, and the carrier
    // drops.
    os::IgnoreBrokenPipe();
    auto value_of = [&line](const char* prefix) -> const char* {
        std::size_t n = std::strlen(prefix);
        return line.compare(0, n, prefix) == 0 ? line.c_str() + n : nullptr;
    };
    if (const char* where = value_of("tcp-listen:")) {
        os::Handle socket = AcceptCaller(where, error);
        if (!socket.Valid()) return nullptr;
        return MakeSocketLine(pc, socket);
    }
    if (const char* where = value_of("telnet-listen:")) {
        os::Handle socket = AcceptCaller(where, error);
        if (!socket.Valid()) return nullptr;
        return MakeTelnetLine(pc, socket);
    }
    if (const char* where = value_of("tcp-connect:")) {
        os::Handle socket = ConnectTo(where, error);
        if (!socket.Valid()) return nullptr;
        return MakeSocketLine(pc, socket);
    }
    if (const char* where = value_of("telnet-connect:")) {
        os::Handle socket = ConnectTo(where, error);
        if (!socket.Valid()) return nullptr;
        return MakeTelnetLine(pc, socket);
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
    if (const char* port = value_of("com:")) {
        if (!*port) {
            error = "com: needs a serial port, such as com:COM3";
            return nullptr;
        }
        return MakeTtyLine(pc, port, nullptr, error);
    }
    if (line == "stdio") return MakeStdioLine(pc, error);
    error = "unknown line '" + line + "' (use " + LineKindList() + ")";
    return nullptr;
}

}  // namespace host
