// Timing on the BIOS tick count: a timer that survives the reset at midnight, and the two
// timed waits on an open port.
#pragma once

#include <cstdint>

#include "serial/portrec.h"

namespace serial {

struct TickTimer {
    std::int32_t Start;
    std::int32_t Expire;  // may pass a day's count when the interval runs over midnight
};

// The current BIOS tick count, read as one consistent 32-bit value.
std::int32_t TickCount();
// Starts a timer that expires ticks ticks from now.
void StartTimer(TickTimer& timer, std::int32_t ticks);
bool TimerExpired(TickTimer timer);
// One check of a wait on the port: true when it must end, PortStatus 2923 or 2926.
bool WaitOver(PortRec* port, const TickTimer& timer);
// Returns when the transmit buffer is empty (PortStatus 0), after ticks ticks (12923) or
// when the port's AbortCheck says so (12926). Queued data is never discarded.
void DrainOutput(PortRec* port, std::uint16_t ticks);

}  // namespace serial
