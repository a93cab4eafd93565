// The host's clocks: a steady one for measuring, and the local time of day.
#pragma once

#include <cstdint>
#include <ctime>

namespace os {

// Host nanoseconds from a fixed point; never goes back. Safe in a signal handler.
std::uint64_t MonotonicNanos();

// The local time of day: the calendar fields and the nanoseconds into the second.
struct LocalTime {
    std::tm fields{};
    std::uint32_t nanoseconds = 0;
};
LocalTime LocalTimeNow();
// The calendar fields of a std::time value in local time.
std::tm LocalTimeOf(std::time_t when);

}  // namespace os
