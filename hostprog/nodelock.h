// The node held for the visit: two doors started on one node at once would both run, and
// the last to write the door record would win. The host program locks the file that
// stands for the node (the door record, or in a drop-file run the drop file) with an
// advisory lock for as long as it runs; the BBS's own reads and writes never meet it.
#pragma once

#include <string>
#include <vector>

#include "hostprog/dropfile.h"
#include "platform/host/pc/config.h"

namespace host {

// Takes the node's lock, held until the program ends; false, with "node N is in use by
// process P" in error, when another run holds it. A node whose file cannot be found or
// opened is not locked: the door says what it misses itself.
bool LockNode(const std::vector<std::string>& args, const DropFileLook& drop,
              const MachineConfig& settings, std::string& error);

}  // namespace host
