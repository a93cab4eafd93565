// The clocks through QueryPerformanceCounter() and GetSystemTimeAsFileTime().
#include "platform/host/os/clock.h"

#include "platform/host/os/windows/win.h"

namespace os {

std::uint64_t MonotonicNanos() {
    static const std::uint64_t frequency = [] {
        LARGE_INTEGER f{};
        QueryPerformanceFrequency(&f);
        return static_cast<std::uint64_t>(f.QuadPart);
    }();
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    const auto ticks = static_cast<std::uint64_t>(now.QuadPart);
    // In two parts, so that the product stays within 64 bits.
    return ticks / frequency * 1'000'000'000u + ticks % frequency * 1'000'000'000u / frequency;
}

LocalTime LocalTimeNow() {
    FILETIME ft{};
    GetSystemTimeAsFileTime(&ft);
    // 100-ns steps since 1601 to seconds since 1970.
    const std::uint64_t steps =
        (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    const std::uint64_t since_1970 = steps - 116444736000000000ull;
    LocalTime t;
    t.fields = LocalTimeOf(static_cast<std::time_t>(since_1970 / 10'000'000u));
    t.nanoseconds = static_cast<std::uint32_t>(since_1970 % 10'000'000u * 100u);
    return t;
}

std::tm LocalTimeOf(std::time_t when) {
    std::tm local{};
    localtime_s(&local, &when);
    return local;
}

}  // namespace os
