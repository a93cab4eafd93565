// The door's arguments as far as the machine is concerned: where the text folder and the
// drop file live, and the caller's socket a DOOR32.SYS hands over.
#include "hostprog/dropfile.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string_view>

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

// The first lines of a text file's bytes, whatever line ends the BBS wrote (CR LF, LF or
// CR); it stops at a line longer than kLongestLine, so a file without line ends is not
// taken whole.
std::vector<std::string> FirstLines(std::string_view bytes, std::size_t count) {
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; lines.size() < count && i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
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

// The lines the host reads itself: up to a telnet caller's comm type and socket.
std::size_t LinesTheHostReads(door::DropFormat format) {
    std::size_t count = 0;
    for (door::DropFill fill : {door::DropFill::kCommType, door::DropFill::kCommPort})
        if (const door::DropField* field = door::FieldOf(door::LayoutOf(format), fill))
            count = std::max<std::size_t>(count, field->at);
    return count;
}

// The host file's state, and the bytes that hold its first `count` lines (each line, with
// its end, is at most kLongestLine + 2 bytes as FirstLines takes it).
void ReadHostFile(DropFileLook& look, std::size_t count) {
    const os::PathInfo info =
        look.host_path.empty() ? os::PathInfo{} : os::InfoOf(look.host_path.c_str());
    look.there = info.exists;
    look.regular = info.regular;
    if (!look.regular) return;  // a device or pipe is not read at all
    os::Handle file = os::OpenFile(look.host_path.c_str(), os::FileAccess::kRead, look.open_error);
    if (!file.Valid()) return;
    std::string bytes(count * (kLongestLine + 2), '\0');
    std::size_t got = 0;
    os::ReadFile(file, bytes.data(), bytes.size(), got);
    os::CloseFile(file);
    look.lines = FirstLines(std::string_view(bytes).substr(0, got), count);
}

// The table's names, as the message for a fourth argument that names none lists them.
std::string DropFileNames() {
    std::string names;
    const std::size_t n = std::size(door::kDropFormats);
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) names += i + 1 < n ? ", " : " or ";
        names += door::kDropFormats[i].name;
    }
    return names;
}

bool TakeDropFile(const std::string& arg, const std::string& program, const DropFileLook& drop,
                  MachineConfig& settings, std::string& error) {
    if (drop.format == door::DropFormat::kNone) {
        std::fprintf(
            stderr, "%s: argument 4 '%s' is ignored: it names no drop file (%s, in any case)\n",
            program.c_str(), Printable(arg, Bytes::kUnknown).c_str(), DropFileNames().c_str());
        std::fflush(stderr);
        return true;
    }
    if (const std::size_t slash = arg.rfind('/'); slash != std::string::npos) {
        settings.host_files.push_back(arg);
        // The text file the BBS writes beside a record is looked for in the same folder.
        if (door::LayoutOf(drop.format).beside)
            settings.host_folders.push_back(arg.substr(0, slash + 1));
    }
    if (!drop.there) return true;  // the door says
    if (!drop.regular) {
        error = Printable(arg, Bytes::kUnknown) + ": the drop file is no regular file";
        return false;
    }
    const door::DropLayout& layout = door::LayoutOf(drop.format);
    const door::DropField* type = door::FieldOf(layout, door::DropFill::kCommType);
    const door::DropField* socket = door::FieldOf(layout, door::DropFill::kCommPort);
    if (!type || !socket) return true;
    const std::string* comm = drop.Line(type->at);
    const std::string* handle = drop.Line(socket->at);
    if (!comm || !handle || *comm != std::to_string(door::kCommTelnet)) return true;
    // The sysop named the caller's line (standard I/O, a connection back to the BBS): the
    // handle is not the door's business then.
    if (!settings.com[0].empty()) return true;
    const std::string& fd = *handle;
    if (fd.empty() || fd.size() > 9 || fd.find_first_not_of("0123456789") != std::string::npos ||
        !os::IsSocket(os::Handle(std::stoi(fd)))) {
        error = Printable(arg, Bytes::kUnknown) + ": line " + std::to_string(socket->at) +
                " hands over socket '" + Printable(fd, Bytes::kUnknown) +
                "', which is no open socket of this process (set PC_COM1 to the caller's "
                "line, such as PC_COM1=stdio, when the BBS hands it over another way)";
        return false;
    }
    settings.com[0] = "socket:" + fd + ":telnet";
    settings.com_input[0].clear();
    return true;
}

}  // namespace

DropFileLook LookAtDropFile(const std::vector<std::string>& args, const MachineConfig& settings) {
    DropFileLook look;
    if (args.size() < 4) return look;
    const std::string& arg = args[3];
    look.format = door::DropFormatOf(arg);
    if (look.format == door::DropFormat::kNone) return look;
    if (arg.find('/') != std::string::npos) {
        look.host_path = arg;
    } else {
        // A DOS path: through the drives the settings give the machine.
        InstallDos(ThePc(), settings);
        look.host_path = HostPath(arg);
    }
    ReadHostFile(look, LinesTheHostReads(look.format));
    return look;
}

bool TakeArguments(const std::vector<std::string>& args, const std::string& program,
                   const DropFileLook& drop, MachineConfig& settings, std::string& error) {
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
    return TakeDropFile(args[3], program, drop, settings, error);
}

}  // namespace host
