// The machine's side of a drop file that a BBS names by a door's fourth argument (the door
// itself reads the caller from it; see door/dropfile.h).
#pragma once

#include <string>
#include <vector>

#include "platform/host/settings.h"

namespace host {

// Before the machine is built, with the door's arguments (argv without the program name):
// - a fourth argument with a '/' in it is a host path, which DOS then opens as it is;
// - a DOOR32.SYS that hands over a telnet caller (comm type 2 on line 1, the connected
//   socket's descriptor on line 2) puts that socket on COM1 as socket:N:telnet, in place
//   of any PC_COM1.
// A drop file that cannot be read is left to the door, which reports it. False, with the
// reason in error, when the DOOR32.SYS names a descriptor that is no open socket.
bool TakeDropFile(const std::vector<std::string>& args, Settings& settings, std::string& error);

}  // namespace host
