// The call clock: whole seconds from BIOS tick counts.
#include <limits>

#include "door/input.h"
#include "door/state.h"
#include "door/status.h"
#include "platform/machine.h"

namespace door {

namespace {

constexpr std::uint32_t kHalfDay = platform::kTicksPerDay / 2;

void MoveBack(std::uint32_t& stamp, std::uint32_t ticks) {
    stamp = stamp >= ticks ? stamp - ticks : stamp + platform::kTicksPerDay - ticks;
}

// Whole seconds from start to now: the tick difference divided by 18.2, truncated (done
// as 10/182 in integers, which is the exact quotient). The BIOS count restarts at 0 at
// midnight, so a count more than half a day below the start means the day turned, and the
// ticks of the day that ended are added. A count only a little below a stamp counts as no
// time.
std::int32_t SecondsBetween(std::uint32_t start, std::uint32_t now) {
    std::uint32_t diff = 0;
    if (now >= start) {
        diff = now - start;
    } else if (start - now > kHalfDay) {
        diff = now + platform::kTicksPerDay - start;
    }
    // In two steps so that no product leaves 32 bits.
    return static_cast<std::int32_t>(diff / 182u * 10u + diff % 182u * 10u / 182u);
}

// Sums held at the 32-bit limits: PgUp on a record near the top must not wrap the time
// left to a large negative figure (ending the call), nor a record at the bottom wrap to a
// time that never runs out.
std::int32_t SaturatedAdd(std::int32_t a, std::int32_t b) {
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    if (b > 0 && a > kMax - b) return kMax;
    if (b < 0 && a < kMin - b) return kMin;
    return a + b;
}

}  // namespace

std::uint32_t StartCallClock() {
    ClockLastReading = platform::BiosTicks();
    ClockWatching = true;
    return ClockLastReading;
}

// A count below the last reading by up to half a day is the clock set back (a sysop
// correcting the time during a call), not a midnight, which falls by nearly a whole day.
// The door's stamps move back with the count, so the step counts as no time passing and
// the caller's time, the idle limit and the status refresh go on from where they were.
// The BIOS midnight flag is not used: DOS clears it whenever a program reads the date.
std::uint32_t CallClockTicks() {
    std::uint32_t now = platform::BiosTicks();
    if (!ClockWatching) return now;
    if (now < ClockLastReading && ClockLastReading - now <= kHalfDay) {
        std::uint32_t step = ClockLastReading - now;
        MoveBack(DoorStartTick, step);
        MoveBack(LastKeyTick, step);
        MoveBack(LastStatusTick, step);
    }
    ClockLastReading = now;
    return now;
}

// The clock is read before the stamp, which a step back moves: the stamp is taken by
// reference for that.
std::int32_t ElapsedSeconds(const std::uint32_t& start_tick) {
    std::uint32_t now = CallClockTicks();
    return SecondsBetween(start_tick, now);
}

std::int32_t SecondsLeft() {
    return SaturatedAdd(DoorInfo.SecondsAllowed(), -ElapsedSeconds(DoorStartTick));
}

std::int32_t IdleSecondsLeft() { return 300 - ElapsedSeconds(LastKeyTick); }

std::int32_t SecondsToStatusRefresh() { return 1 - ElapsedSeconds(LastStatusTick); }

void AdjustTime(std::int16_t seconds) {
    DoorInfo.SetSecondsAllowed(SaturatedAdd(DoorInfo.SecondsAllowed(), seconds));
    if (DoorInfo.StatusLineOn()) DrawStatus(StatusMode::kTimeLeft);
}

}  // namespace door
