// Placeholder until the serial library lands.
#include "door/port.h"

#include "door/util.h"

namespace door {
void OpenDoorPort() {}
void ReopenDoorPort() {}
void CloseDoorPort(serial::PortRec*& port) { port = nullptr; }
void DrainDoorPort(serial::PortRec*, std::uint16_t) {}
}  // namespace door
