// The wait on handles: the host sleeps until one of a set of handles is ready, or until a
// time runs out; with no time it only looks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/host/os/handle.h"

namespace os {

// What a handle is ready for, as bits.
using Events = unsigned;
inline constexpr Events kReadable = 1;     // there is something to read, or its end
inline constexpr Events kWritable = 2;     // a write takes bytes now
inline constexpr Events kError = 4;        // reported whether wanted or not
inline constexpr Events kHangUp = 8;       // the far side has gone; reported whether wanted or not
inline constexpr Events kPeerClosed = 16;  // a connection's far side closed its sending half
inline constexpr Events kInvalid = 32;     // no open handle; reported whether wanted or not

struct Waiting {
    Handle handle;
    Events wanted = kReadable;
    Events ready = 0;  // filled in by WaitOn
};

// Waits at most timeout_ns of host time until one of the count items is ready for what it
// wants (or has one of the events reported unasked), and fills in every item's `ready`.
// Returns how many are ready: 0 when the time ran out, -1 when the wait failed (a signal
// came, for instance), with `ready` then left 0.
int WaitOn(Waiting* items, std::size_t count, std::uint64_t timeout_ns);

}  // namespace os
