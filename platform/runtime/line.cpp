// What the machine says of the caller's line.
#include "platform/machine.h"

namespace platform {

bool g_line_holds_transmitter = false;

}  // namespace platform
