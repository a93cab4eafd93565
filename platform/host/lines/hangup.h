// SIGHUP and SIGTERM as the carrier dropping: a BBS ends a door whose caller hung up with
// one of them, and the door should leave as it does for a lost carrier (its record written
// with CarrierLost and the time used), not die on the spot. The signal only sets a flag
// (os/process.h); the line the UART sees reads it and drops the carrier.
#pragma once

#include <memory>

#include "platform/host/pc/line.h"

namespace host {

// The line as the UART sees it: as `line`, until a hang-up signal has come; from then on
// the carrier, DSR and CTS are down, nothing more arrives and what the UART sends goes
// nowhere.
std::unique_ptr<Line> WithHangUpSignal(std::unique_ptr<Line> line);

}  // namespace host
