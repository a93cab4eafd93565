// How the host waits while the door only polls: instead of spinning a core, it sleeps on
// the live lines' and the sysop terminal's handles (os/wait.h) until one has input, or
// until the machine's next timed event is due. What the door sees does not change: the
// machine's clock is real, and it is caught up as usual when the wait ends.
//
// The same watchers are also checked without waiting, every millisecond of machine time
// while the door is busy, so bytes and keys arrive while it draws a screen too.
#pragma once

#include <functional>

#include "platform/host/os/wait.h"
#include "platform/host/pc/pc.h"

namespace host {

struct Watch {
    // The handle to wait on and the events wanted now; no handle (or no events) leaves it
    // out of this wait, for instance while a line is not connected.
    std::function<os::Handle()> handle;
    std::function<os::Events()> events;
    // Called with what the handle is ready for when it is.
    std::function<void(os::Events ready)> ready;
};

// Registers a watcher on this machine (installs the idle wait and the busy check on first
// use); returns an id for RemoveWatch.
int AddWatch(Pc& pc, Watch watch);
void RemoveWatch(int id);

// Called before the host goes to sleep (the terminal draws the screen so the sleep never
// hides a change); returns an id for RemoveBeforeSleep.
int AddBeforeSleep(Pc& pc, std::function<void()> hook);
void RemoveBeforeSleep(int id);

// The machine time of something arriving from the host side now (a caller's byte read
// while the machine sleeps or between two service points). On the real clock this is
// later than Pc::Now(), which stands still while the host sleeps: a byte stamped with the
// machine's last time would look as if it had come long ago, and a packet of several
// bytes would enter the UART all at once, overrunning it. Never later than the machine
// time of the next service point.
Nanos ArrivalTime(Pc& pc);

// The machine time at which the host last woke from an idle sleep (0 before the first).
// A line that holds what the UART sends for one write measures its hold from here too:
// what the machine replayed after the sleep goes out with what the door sends before it
// sleeps again, in one write, unless the door stays busy longer than the hold.
Nanos LastWake();

// Checks every watcher once, waiting at most host_timeout_ns of host time for one to be
// ready; true when at least one was.
bool PollWatches(std::uint64_t host_timeout_ns);

}  // namespace host
