// The machine as a whole: built from its configuration, with its devices on the board and
// the lines its COM ports name plugged in, and the DOS program run on it.
#pragma once

#include <string>
#include <vector>

#include "platform/host/pc/config.h"

namespace host {

// Builds a new machine (ResetPc) and installs its devices as the configuration says.
void SetUpPc(const MachineConfig& settings);

// Runs the DOS program on the machine set up by SetUpPc: the command tail and the DOS
// environment strings ("NAME=value") it sees; returns its exit code.
int RunProgram(const std::string& command_tail, const std::vector<std::string>& environment);

}  // namespace host
