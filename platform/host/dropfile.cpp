// A drop file named by the door's fourth argument, as far as the machine is concerned:
// where it lives, and the caller's socket a DOOR32.SYS hands over.
#include "platform/host/dropfile.h"

#include <strings.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/host/install.h"
#include "platform/host/pc/dosfs.h"

namespace host {

namespace {

std::string Trim(const std::string& s) {
    std::size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// The first lines of a text file, whatever line ends the BBS wrote (CR LF, LF or CR).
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
        } else {
            line += c;
        }
    }
    if (lines.size() < count && !line.empty()) lines.push_back(Trim(line));
    return lines;
}

}  // namespace

bool TakeDropFile(const std::vector<std::string>& args, Settings& settings, std::string& error) {
    if (args.size() < 4) return true;
    const std::string& arg = args[3];
    std::string host_path;
    if (arg.find('/') != std::string::npos) {
        settings.host_files.push_back(arg);
        host_path = arg;
    }
    std::string name = arg.substr(arg.find_last_of("\\/:") + 1);
    if (strcasecmp(name.c_str(), "door32.sys") != 0) return true;
    if (host_path.empty()) {
        // A DOS path: through the drives the settings give the machine.
        InstallDos(ThePc(), settings);
        host_path = HostPath(arg);
    }
    std::vector<std::string> lines = FirstLines(host_path, 2);
    if (lines.size() < 2 || lines[0] != "2") return true;
    const std::string& fd = lines[1];
    struct stat st {};
    if (fd.empty() || fd.size() > 9 || fd.find_first_not_of("0123456789") != std::string::npos ||
        fstat(std::stoi(fd), &st) != 0 || !S_ISSOCK(st.st_mode)) {
        error = arg + ": line 2 hands over socket '" + fd +
                "', which is no open socket of this process";
        return false;
    }
    settings.com[0] = "socket:" + fd + ":telnet";
    settings.com_input[0].clear();
    return true;
}

}  // namespace host
