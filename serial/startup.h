// Start-up of the serial library, in this order: the operation table with its stand-by
// defaults and its exit step (ClosePortsAtExit, which closes every port still open at
// program end), then the port drivers: the UART driver's operations, with the FOSSIL
// driver beside it for a port that only a FOSSIL reaches, or for every port when the
// environment's SPIN_FOSSIL is 1 (startup.cpp says how a driver is chosen). The drivers
// undo nothing at exit of their own, so they add no exit step.
#pragma once

namespace serial {

void StartPortOps();
void StartUartDriver();

}  // namespace serial
