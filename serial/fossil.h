// The FOSSIL driver: the operation table over a resident FOSSIL's int 14h services, and
// how the serial library chooses between it and the UART driver.
#pragma once

#include "serial/ops.h"

namespace serial {

// True when the int 14h handler carries a FOSSIL's signature.
bool FossilInstalled();
// The FOSSIL driver's 29 operations, as the table holds them.
extern const PortOpsTable FossilOps;

namespace fossil_driver {
#define SERIAL_OP_DECLARE(n, name, ret, params) ret name params;
#define SERIAL_OP_NONE(n, name, ret, params)
SERIAL_PORT_OPS(SERIAL_OP_DECLARE, SERIAL_OP_NONE)
#undef SERIAL_OP_DECLARE
#undef SERIAL_OP_NONE
}  // namespace fossil_driver

}  // namespace serial
