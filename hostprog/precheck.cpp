#include "hostprog/precheck.h"

#include <cstdlib>
#include <filesystem>
#include <set>
#include <system_error>

#include "door/dropfile.h"
#include "door/records.h"
#include "door/util.h"
#include "platform/host/lines/kinds.h"
#include "platform/host/os/files.h"
#include "platform/host/pc/dosfs.h"
#include "platform/host/pc/install.h"
#include "platform/host/pc/notes.h"

namespace host {

namespace {

bool WaitsForCaller(const std::string& line) {
    const LineKind* kind = FindLineKind(line);
    return kind && kind->waits_for_caller;
}

std::string Shown(const std::string& s) { return Printable(s, Bytes::kUnknown); }

// The host file of a DOS path (or of a host path DOS opens as it is), "" when a folder on
// the way is missing.
std::string HostFile(const std::string& path, const MachineConfig& settings) {
    for (const std::string& f : settings.host_files)
        if (f == path) return path;
    return HostPath(path);
}

// What the door will find of a file it opens: false with the reason when the host file
// (host, "" when a folder on the way is missing) is not there or cannot be read.
bool Readable(const std::string& dos_path, const std::string& host, bool there, bool regular,
              os::SystemError open_error, const std::string& what, std::string& error) {
    if (!there) {
        error = what + " " + Shown(dos_path) + " is not there" +
                (host.empty() || host == dos_path ? "" : " (" + Shown(host) + ")");
        return false;
    }
    if (!regular || open_error != 0) {
        error = what + " " + Shown(dos_path) + " (" + Shown(host) + ") cannot be read" +
                (open_error != 0 ? ": " + os::ErrorText(open_error) : std::string());
        return false;
    }
    return true;
}

bool Readable(const std::string& dos_path, const MachineConfig& settings, std::string& error,
              const std::string& what) {
    std::string host = HostFile(dos_path, settings);
    const os::PathInfo info = host.empty() ? os::PathInfo{} : os::InfoOf(host.c_str());
    os::SystemError open_error = 0;
    if (info.exists) os::CloseFile(os::OpenFile(host.c_str(), os::FileAccess::kRead, open_error));
    return Readable(dos_path, host, info.exists, info.regular, open_error, what, error);
}

std::string Join(std::string dir, const std::string& name) {
    if (!dir.empty() && dir.back() != '\\') dir += '\\';
    return dir + name;
}

bool RecordsReadable(int node, const MachineConfig& settings, std::string& error) {
    const char* system = std::getenv("SYSTEM");
    if (!system || !*system) {
        error = "SYSTEM is not set: the door finds CONFIG." + std::to_string(node) +
                " through it (SET SYSTEM=C:\\BBS\\), unless argument 4 names a drop file";
        return false;
    }
    const std::string config = Join(system, "CONFIG." + std::to_string(node));
    if (!Readable(config, settings, error, "the node's configuration")) return false;
    door::BbsConfigRecord record;
    record.bytes.fill(0);
    os::SystemError failed = 0;
    if (os::Handle file =
            os::OpenFile(HostFile(config, settings).c_str(), os::FileAccess::kRead, failed);
        file.Valid()) {
        std::size_t got = 0;
        os::ReadFile(file, record.bytes.data(), record.bytes.size(), got);
        os::CloseFile(file);
    }
    const std::string info =
        Join(std::string(record.DoorFileDir().View()), "NMDOOR." + std::to_string(node));
    if (!Readable(info, settings, error, "the door record")) return false;
    if (const os::PathInfo door = os::InfoOf(HostFile(info, settings).c_str());
        door.exists && !door.owner_writes) {
        error = "the door record " + Shown(info) + " (" + Shown(HostFile(info, settings)) +
                ") is read-only: the door writes it back";
        return false;
    }
    return true;
}

}  // namespace

std::string CheckScreenSet(const std::vector<std::string>& args, std::string_view prefix,
                           std::span<const std::string_view> renditions,
                           const MachineConfig& settings) {
    InstallDos(ThePc(), settings);
    // The door's screen N is the text folder as typed, the prefix and N's digits (none for
    // screen 0), in one of its renditions; it draws N from 0 to the count less one.
    const std::string& textdir = args[1];
    const std::string base = textdir + std::string(prefix);
    const std::size_t cut = base.find_last_of("\\/:");
    const std::string dir = cut == std::string::npos ? "" : base.substr(0, cut + 1);
    std::string host = dir.find('/') != std::string::npos ? dir : HostPath(dir);
    if (host.empty() || !os::InfoOf(host.c_str()).folder)
        return "no text folder " + Printable(dir, Bytes::kCp437) +
               (host.empty() || host == dir ? "" : " (" + Printable(host, Bytes::kUnknown) + ")");
    if (host.back() != '/') host += '/';
    // The folder's regular files, listed once, by the upper-case names DOS finds them by.
    std::set<std::string> files;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(std::filesystem::path(host), ec), end;
         !ec && it != end; it.increment(ec)) {
        std::error_code kind;
        if (!it->is_regular_file(kind)) continue;
        std::string name = os::PathText(it->path().filename());
        for (char& c : name)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        files.insert(std::move(name));
    }
    const auto count = static_cast<std::uint16_t>(door::TextToLong(args[2]));
    const std::uint32_t screens = count == 0 ? 1 : count;
    constexpr std::uint32_t kLookedFor = 1000;
    std::uint32_t missing = 0;
    std::string names;
    for (std::uint32_t n = 0; n < screens && n < kLookedFor; ++n) {
        const std::string screen = base + (n == 0 ? "" : std::to_string(n));
        std::string name = screen.substr(dir.size());
        for (char& c : name)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        bool there = false;
        for (std::string_view extension : renditions)
            there = there || files.count(name + std::string(extension)) > 0;
        if (there) continue;
        if (++missing <= 5) {
            names += missing == 1 ? ": " : ", ";
            names += Printable(screen.substr(dir.size()), Bytes::kCp437) + "*";
        }
    }
    if (missing == 0) return "";
    if (missing > 5) names += ", ...";
    return "no screen file for " + std::to_string(missing) + " of the " + std::to_string(screens) +
           " screens in " + Printable(host, Bytes::kUnknown) + names;
}

bool CheckBeforeWaiting(const std::vector<std::string>& args, const DropFileLook& drop,
                        const MachineConfig& settings, std::string& error) {
    bool waits = false;
    for (const std::string& line : settings.com) waits = waits || WaitsForCaller(line);
    if (!waits) return true;
    const std::string before = ", so no caller is waited for";
    if (args.size() < 3) {
        error = "the door needs its three arguments, <node> <textdir> <howmany>" + before;
        return false;
    }
    std::int32_t node = door::TextToLong(args[0]);
    if (node < 1 || node > 255) {
        error = "argument 1 '" + Shown(args[0]) + "' is no node number from 1 to 255" + before;
        return false;
    }
    InstallDos(ThePc(), settings);
    if (drop.format != door::DropFormat::kNone) {
        if (!Readable(args[3], drop.host_path, drop.there, drop.regular, drop.open_error,
                      "the drop file", error)) {
            error += before;
            return false;
        }
    } else if (!RecordsReadable(node, settings, error)) {
        error += before;
        return false;
    }
    const std::string& textdir = args[1];
    std::string host = textdir.find('/') != std::string::npos ? textdir : HostPath(textdir);
    if (host.empty() || !os::InfoOf(host.c_str()).folder) {
        error = "the text folder " + Shown(textdir) + " is not there" +
                (host.empty() || host == textdir ? "" : " (" + Shown(host) + ")") + before;
        return false;
    }
    return true;
}

}  // namespace host
