// The system's log (POSIX: syslog, which journalctl shows on a systemd host).
#pragma once

#include <string>

namespace os {

// One message under `ident` (the program's name), with the process id, at the warning
// level of the user facility. Nothing happens where the system has no log.
void WriteSystemLog(const std::string& ident, const std::string& text);

}  // namespace os
