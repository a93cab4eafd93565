// Start-up of the serial library, in this order: the operation table with its stand-by
// defaults and its exit step, the UART driver, the tick timer.
#pragma once

namespace serial {

void StartPortOps();
void StartUartDriver();
void StartTimer();

}  // namespace serial
