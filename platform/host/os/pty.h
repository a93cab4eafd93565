// Pseudo-terminals: a terminal program opens the other side as if it were a serial port.
#pragma once

#include <string>

#include "platform/host/os/handle.h"

namespace os {

// A new pseudo-terminal, raw (every byte passes as it is, nothing is echoed), and its
// other side's name in `name`. From then on PtyOtherSideOpen tells whether a program has
// the other side open. kNoHandle, with the system's words in `error`, on failure.
Handle OpenPty(std::string& name, std::string& error);
bool PtyOtherSideOpen(Handle master);

}  // namespace os
