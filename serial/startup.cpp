// The serial library's three start-up steps.
#include "serial/startup.h"

#include "platform/machine.h"
#include "platform/runtime.h"
#include "serial/driver.h"
#include "serial/ops.h"
#include "serial/timer.h"

namespace serial {

namespace {
// The BIOS data area's tick count; read through platform::BiosTicks, which takes both
// halves as one value.
platform::FarPtr TickCountPtr = 0;
}  // namespace

void StartPortOps() {
    FillStandBy(PortOps);
    for (auto& entry : OpenPorts) entry = nullptr;
    platform::AddExitStep(ClosePortsAtExit);
}

void StartUartDriver() { StartDriver(); }

void StartTimer() { TickCountPtr = platform::MakeFar(platform::kBiosDataSeg, platform::kBiosTickOff); }

}  // namespace serial
