// The door's arguments as far as the machine is concerned: where the text folder and the
// drop file live, and the caller's socket a DOOR32.SYS hands over.
#include "hostprog/dropfile.h"

#include <cstdio>
#include <fstream>

#include "door/dropfile.h"
#include "platform/host/os/files.h"
#include "platform/host/os/socket.h"
#include "platform/host/pc/dosfs.h"
#include "platform/host/pc/install.h"
#include "platform/host/pc/notes.h"

namespace host {

namespace {

// Far longer than any field of a drop file: a longer line is not the file's start.
constexpr std::size_t kLongestLine = 1024;

std::string Trim(const std::string& s) {
    std::size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// The first lines of a text file, whatever line ends the BBS wrote (CR LF, LF or CR); it
// stops at a line longer than kLongestLine, so a file without line ends is not read whole.
std::vector<std::string> FirstLines(const std::string& path, std::size_t count) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    char c = 0;
    while (lines.size() < count && in.get(c)) {
        if (c == '\r' || c == '\n') {
            if (c == '\r' && in.peek() == '\n') in.get(c);
            lines.push_back(Trim(line));
            line.clear();
        } else if (line.size() >= kLongestLine) {
            return lines;
        } else {
            line += c;
        }
    }
    if (lines.size() < count && !line.empty()) lines.push_back(Trim(line));
    return lines;
}

bool TakeDropFile(const std::string& arg, const std::string& program, MachineConfig& settings,
                  std::string& error) {
    const door::DropFormat format = door::DropFormatOf(arg);
    if (format == door::DropFormat::kNone) {
        std::fprintf(stderr,
                     "%s: argument 4 '%s' is ignored: it names no drop file (DOOR32.SYS, "
                     "DOOR.SYS or DORINFOn.DEF, in any case)\n",
                     program.c_str(), Printable(arg, Bytes::kUnknown).c_str());
        std::fflush(stderr);
        return true;
    }
    std::string host_path;
    if (arg.find('/') != std::string::npos) {
        settings.host_files.push_back(arg);
        host_path = arg;
    } else {
        // A DOS path: through the drives the settings give the machine.
        InstallDos(ThePc(), settings);
        host_path = HostPath(arg);
    }
    const os::PathInfo info = host_path.empty() ? os::PathInfo{} : os::InfoOf(host_path.c_str());
    if (!info.exists) return true;  // the door says
    if (!info.regular) {
        error = Printable(arg, Bytes::kUnknown) + ": the drop file is no regular file";
        return false;
    }
    if (format != door::DropFormat::kDoor32) return true;
    std::vector<std::string> lines = FirstLines(host_path, 2);
    if (lines.size() < 2 || lines[0] != "2") return true;
    // The sysop named the caller's line (standard I/O, a connection back to the BBS): the
    // handle on line 2 is not the door's business then.
    if (!settings.com[0].empty()) return true;
    const std::string& fd = lines[1];
    if (fd.empty() || fd.size() > 9 || fd.find_first_not_of("0123456789") != std::string::npos ||
        !os::IsSocket(os::Handle(std::stoi(fd)))) {
        error = Printable(arg, Bytes::kUnknown) + ": line 2 hands over socket '" +
                Printable(fd, Bytes::kUnknown) +
                "', which is no open socket of this process (set PC_COM1 to the caller's "
                "line, such as PC_COM1=stdio, when the BBS hands it over another way)";
        return false;
    }
    settings.com[0] = "socket:" + fd + ":telnet";
    settings.com_input[0].clear();
    return true;
}

}  // namespace

bool TakeArguments(const std::vector<std::string>& args, const std::string& program,
                   MachineConfig& settings, std::string& error) {
    for (std::size_t i = 0; i < args.size() && i < 4; ++i) {
        const std::string& a = args[i];
        std::size_t blank = a.find_first_of(" \t");
        if (blank == std::string::npos) continue;
        error = "argument " + std::to_string(i + 1) + " '" + Printable(a, Bytes::kUnknown) +
                "' has a blank in it: the door splits its command line at blanks and would "
                "take '" +
                Printable(a.substr(0, blank), Bytes::kUnknown) +
                "' for it; give the path without blanks (a link to it, for example)";
        return false;
    }
    // %5 .. %9 in a line's setting stand for the door's arguments after the four it reads,
    // which it ignores: a BBS that passes the port to connect back to as an argument.
    for (std::string& line : settings.com) {
        for (std::size_t at = line.find('%'); at != std::string::npos; at = line.find('%', at)) {
            const char n = at + 1 < line.size() ? line[at + 1] : '\0';
            if (n < '5' || n > '9') {
                ++at;
                continue;
            }
            const auto index = static_cast<std::size_t>(n - '1');
            if (index >= args.size()) {
                error = "the line setting '" + line + "' names argument %" + n +
                        ", which the BBS did not pass";
                return false;
            }
            line.replace(at, 2, args[index]);
            at += args[index].size();
        }
    }
    if (args.size() >= 2 && args[1].find('/') != std::string::npos)
        settings.host_folders.push_back(args[1]);
    if (args.size() < 4) return true;
    return TakeDropFile(args[3], program, settings, error);
}

}  // namespace host
