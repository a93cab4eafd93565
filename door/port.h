// The caller's port as the door uses it: opened at start-up, reopened with the door's
// buffers and line settings, drained and closed at exit.
#pragma once

#include <cstdint>

namespace serial {
struct PortRec;
}

namespace door {

// Start-up's port step: resources from BbsConfig, the first opening, options, DTR and RTS,
// then ReopenDoorPort. Ends the program on failure. Does nothing for a local call.
void OpenDoorPort();
void ReopenDoorPort();
// True while the caller is on the open port, by the line that SPINCD names when the door
// starts: the carrier (DCD, the default), DSR (a null-modem line whose DSR follows the far
// end), or NONE (a line with no such signal: always true, so the door ends on its time
// and idle limits and at the screen's end, never on carrier).
bool CarrierUp();
// Both do nothing without a port (nullptr): a local call, or a port already closed.
void CloseDoorPort(serial::PortRec*& port);
void DrainDoorPort(serial::PortRec* port, std::uint16_t ticks);

}  // namespace door
