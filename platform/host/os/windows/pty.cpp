// Windows has no pseudo-terminals that a terminal program opens as a serial port; a
// terminal program reaches the door over tcp-listen: or a COM port instead.
#include "platform/host/os/pty.h"

namespace os {

Handle OpenPty(std::string& name, std::string& error) {
    name.clear();
    error = "Windows has no pseudo-terminals (use tcp-listen:PORT or com:COMn)";
    return kNoHandle;
}

bool PtyOtherSideOpen(Handle) { return false; }

}  // namespace os
