// Start-up of the serial library, in this order: the operation table with its stand-by
// defaults and its exit step (ClosePortsAtExit, which closes every port still open at
// program end), then the UART driver's operations. The driver undoes nothing at exit of
// its own, so it adds no exit step.
#pragma once

namespace serial {

void StartPortOps();
void StartUartDriver();

}  // namespace serial
