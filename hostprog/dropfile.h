// The machine's side of the door's arguments: a text folder or drop file given by its host
// path, and the caller's line a DOOR32.SYS hands over (the door itself reads the caller
// from the drop file; see door/dropfile.h).
#pragma once

#include <string>
#include <vector>

#include "door/dropfile.h"
#include "platform/host/os/handle.h"
#include "platform/host/pc/config.h"

namespace host {

// The drop file that argument 4 names, as the host program reads it, once, before the
// machine is built: TakeArguments and CheckBeforeWaiting both work from what was read.
struct DropFileLook {
    door::DropFormat format = door::DropFormat::kNone;  // kNone: no argument 4 names one
    std::string host_path;           // the host file; "" when a folder on the way is missing
    bool there = false;              // the host file is there
    bool regular = false;            // and a regular file
    os::SystemError open_error = 0;  // why opening it to read failed, 0 when it opened
    // Its first lines, trimmed, as far as the host reads them itself (a telnet caller's
    // comm type and socket); fewer when the file ends before.
    std::vector<std::string> lines;

    // Line `at` (from 1), null when the file ends before it.
    const std::string* Line(std::size_t at) const {
        return at >= 1 && at <= lines.size() ? &lines[at - 1] : nullptr;
    }
};

// With the door's arguments (argv without the program name): a drop file given as a host
// path (it has a '/') is that host file, any other path goes through the drives the
// settings give the machine.
DropFileLook LookAtDropFile(const std::vector<std::string>& args, const MachineConfig& settings);

// Before the machine is built, with the door's arguments (argv without the program name)
// and what LookAtDropFile read.
// False, with the reason in error, for arguments the door could not take as meant:
// - one of the first four with a blank in it (the door splits its command line at blanks,
//   so it would see another path and another drop file, or none);
// - a drop file that is there but no regular file, or a DOOR32.SYS that hands over a
//   descriptor that is no open socket, with no PC_COM1 set to say where the caller is.
// On the way:
// - %5 to %9 in a PC_COMn setting are replaced by those arguments (the door reads four);
// - a text folder (argument 2) with a '/' in it is that host folder, and a drop file
//   (argument 4) with a '/' is that host file; the drives do not come into it, nor for
//   the text file a record's BBS writes beside it (an EXITINFO.BBS's DORINFOn.DEF), which
//   is looked for in the drop file's host folder;
// - a fourth argument that names no drop file is said on standard error, as the door
//   ignores it;
// - a DOOR32.SYS with comm type 2 puts its socket on COM1 as socket:N:telnet, unless
//   PC_COM1 is set: a line named explicitly wins over the file's handle.
// A drop file that is missing or not understood is left to the door, which says so.
bool TakeArguments(const std::vector<std::string>& args, const std::string& program,
                   const DropFileLook& drop, MachineConfig& settings, std::string& error);

}  // namespace host
