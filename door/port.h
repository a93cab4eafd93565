// The caller's port as the door uses it: opened at start-up, reopened with the door's
// buffers and line settings, drained and closed at exit. CloseDoorPort and DrainDoorPort
// are declared in util.h.
#pragma once

namespace door {

// Start-up's port step: resources from BbsConfig, the first opening, options, DTR and RTS,
// then ReopenDoorPort. Ends the program on failure. Does nothing for a local call.
void OpenDoorPort();
void ReopenDoorPort();

}  // namespace door
