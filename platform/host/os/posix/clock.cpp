// The clocks through clock_gettime() and localtime_r().
#include "platform/host/os/clock.h"

#include <time.h>

namespace os {

std::uint64_t MonotonicNanos() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u +
           static_cast<std::uint64_t>(ts.tv_nsec);
}

LocalTime LocalTimeNow() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    LocalTime t;
    localtime_r(&ts.tv_sec, &t.fields);
    t.nanoseconds = static_cast<std::uint32_t>(ts.tv_nsec);
    return t;
}

std::tm LocalTimeOf(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    return local;
}

}  // namespace os
