// A line that waits for its caller (a listening socket, a pty) takes the call before
// the door runs; a door that then stops for a missing file has taken a caller for nothing.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hostprog/dropfile.h"
#include "platform/host/pc/config.h"

namespace host {

// With such a line, checks what the door will need before it waits: three arguments and a
// node number, the drop file readable (as LookAtDropFile found it), or else SYSTEM and the
// node's two records (the door record writable, as the door writes it back), and the text
// folder there. False with the reason in error; true at once without such a line. What the
// door itself checks later is not changed by this.
// The text folder (argument 2) and the screen set (argument 3's count of screens, named by
// prefix) as the door will look for them, for every kind of line: "" when the folder is
// there with a rendition of each screen, else what is missing ("no text folder ...", or
// which screens have no file). Screens from 1000 on are not looked for. Needs the three
// arguments.
std::string CheckScreenSet(const std::vector<std::string>& args, std::string_view prefix,
                           std::span<const std::string_view> renditions,
                           const MachineConfig& settings);

bool CheckBeforeWaiting(const std::vector<std::string>& args, const DropFileLook& drop,
                        const MachineConfig& settings, std::string& error);

}  // namespace host
