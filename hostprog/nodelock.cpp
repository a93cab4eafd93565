#include "hostprog/nodelock.h"

#include <cstdlib>

#include "door/records.h"
#include "door/util.h"
#include "platform/host/os/files.h"
#include "platform/host/pc/dosfs.h"
#include "platform/host/pc/install.h"

namespace host {

namespace {

std::string Join(std::string dir, const std::string& name) {
    if (!dir.empty() && dir.back() != '\\') dir += '\\';
    return dir + name;
}

// The door record's host path, found as the door finds it: CONFIG.n in SYSTEM names the
// folder of NMDOOR.n. "" when a step on the way is missing.
std::string DoorRecordPath(int node, const MachineConfig& settings) {
    const char* system = std::getenv("SYSTEM");
    if (!system || !*system) return "";
    InstallDos(ThePc(), settings);
    const std::string config = HostPath(Join(system, "CONFIG." + std::to_string(node)));
    if (config.empty()) return "";
    door::BbsConfigRecord record;
    record.bytes.fill(0);
    os::SystemError failed = 0;
    os::Handle file = os::OpenFile(config.c_str(), os::FileAccess::kRead, failed);
    if (!file.Valid()) return "";
    std::size_t got = 0;
    os::ReadFile(file, record.bytes.data(), record.bytes.size(), got);
    os::CloseFile(file);
    return HostPath(
        Join(std::string(record.DoorFileDir().View()), "NMDOOR." + std::to_string(node)));
}

}  // namespace

bool LockNode(const std::vector<std::string>& args, const DropFileLook& drop,
              const MachineConfig& settings, std::string& error) {
    if (args.empty()) return true;
    const std::int32_t node = door::TextToLong(args[0]);
    if (node < 1 || node > 255) return true;
    const std::string path = drop.format != door::DropFormat::kNone
                                 ? drop.host_path
                                 : DoorRecordPath(static_cast<int>(node), settings);
    if (path.empty()) return true;
    os::Lock result = os::Lock::kFailed;
    long holder = 0;
    os::SystemError failed = 0;
    // Kept open, and so locked, until the process ends.
    static os::Handle lock;
    if (lock.Valid()) return true;
    lock = os::LockFile(path.c_str(), result, holder, failed);
    if (result != os::Lock::kHeld) return true;
    error = "node " + std::to_string(node) + " is in use" +
            (holder > 0 ? " by process " + std::to_string(holder) : std::string());
    return false;
}

}  // namespace host
