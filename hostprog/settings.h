// The host program's side of the machine's configuration: the PC_* environment variables
// read into it.
#pragma once

#include <string>

#include "platform/host/pc/config.h"

namespace host {

// Reads the PC_* variables of this process's environment; a bad value is an error with a
// message naming the setting (returned in error, settings unchanged for that item).
// node_argument is the door's argument 1, its node number, which %n in PC_TRACE's file
// stands for (0 when it is no node number).
MachineConfig ConfigFromEnvironment(std::string& error, const std::string& node_argument = "");

}  // namespace host
