// The host program's side of the machine's configuration: the PC_* environment variables
// read into it.
#pragma once

#include <string>

#include "platform/host/pc/config.h"

namespace host {

// Reads the PC_* variables of this process's environment; a bad value is an error with a
// message naming the setting (returned in error, settings unchanged for that item).
MachineConfig ConfigFromEnvironment(std::string& error);

}  // namespace host
