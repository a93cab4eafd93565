// The serial library's start-up: the operation table, then the UART driver. The tick timer
// needs none: it reads the BIOS tick count where it lies (TickCount).
#include "serial/startup.h"

#include "platform/runtime.h"
#include "serial/driver.h"
#include "serial/ops.h"

namespace serial {

void StartPortOps() {
    FillStandBy(PortOps);
    for (auto& entry : OpenPorts) entry = nullptr;
    platform::AddExitStep(ClosePortsAtExit);
}

void StartUartDriver() { StartDriver(); }
}  // namespace serial
