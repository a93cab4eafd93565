// The FOSSIL driver: the operation table over a resident FOSSIL's int 14h services
// (fossil.cpp). Which driver a port opens on is chosen in startup.cpp.
#pragma once

#include "serial/ops.h"

namespace serial {

// True when the int 14h handler carries a FOSSIL's signature.
bool FossilInstalled();
// The FOSSIL driver's 29 operations, as the table holds them.
extern const PortOpsTable FossilOps;

}  // namespace serial
