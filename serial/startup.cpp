// Placeholder until the serial library lands.
#include "serial/startup.h"

#include "platform/machine.h"

namespace serial {
void StartPortOps() {}
void StartUartDriver() {}
void StartTimer() {}
void PortInterrupt(int) {}
}  // namespace serial
