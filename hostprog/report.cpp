#include "hostprog/report.h"

#include <cstdio>
#include <string_view>

#include "platform/host/os/files.h"
#include "platform/host/os/stream.h"
#include "platform/host/os/syslog.h"
#include "platform/host/pc/notes.h"

namespace host {

namespace {

struct Reports {
    std::string program = "spin";
    std::string syslog;  // PC_SYSLOG
    bool error_is_callers = false;
};

Reports& R() {
    static Reports r;
    return r;
}

// The descriptor of a socket:N line, -1 for another kind.
long SocketOf(std::string_view line) {
    if (line.substr(0, 7) != "socket:") return -1;
    long fd = 0;
    std::size_t i = 7;
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9' && fd < 1'000'000'000; ++i)
        fd = fd * 10 + (line[i] - '0');
    return i > 7 ? fd : -1;
}

bool OnCallersLine(const MachineConfig& settings) {
    const os::Handle error = os::StandardError();
    for (const std::string& line : settings.com) {
        if (line == "stdio" && (os::SameStream(error, os::StandardInput()) ||
                                os::SameStream(error, os::StandardOutput())))
            return true;
        if (long fd = SocketOf(line); fd >= 0 && os::SameStream(error, os::Handle(fd))) return true;
    }
    return false;
}

}  // namespace

void SetUpReports(const std::string& program, const MachineConfig& settings) {
    Reports& r = R();
    r.program = program;
    r.syslog = settings.syslog;
    // Once a stdio line has taken the standard streams they read the null device, and the
    // answer found before stands.
    if (!r.error_is_callers) r.error_is_callers = OnCallersLine(settings);
}

bool ErrorStreamIsCallers() { return R().error_is_callers; }

void TellSysop(const std::string& text) {
    if (R().error_is_callers) {
        TellSystemLog(text);
        return;
    }
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}

void TellSystemLog(const std::string& text) {
    const Reports& r = R();
    if (r.syslog == "off") return;
    if (r.syslog.empty()) {
        os::WriteSystemLog(r.program, text);
        return;
    }
    const std::string line = r.program + ": " + text + "\n";
    const os::Piece whole{line.data(), line.size()};
    if (os::AppendToFile(r.syslog.c_str(), &whole, 1) != 0 && !r.error_is_callers)
        std::fprintf(stderr, "PC_SYSLOG: cannot append to %s\n", r.syslog.c_str());
}

void PassOnNotes() {
    for (const std::string& note : TakeNotes()) TellSysop(note);
}

}  // namespace host
