// The call clock: whole seconds from BIOS tick counts.
#include "door/input.h"
#include "door/state.h"
#include "door/status.h"
#include "platform/machine.h"

namespace door {

namespace {

// Two's-complement sums and differences: a record holding an extreme SecondsAllowed must
// not make the arithmetic undefined.
std::int32_t Add(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

}  // namespace

// Whole seconds from start_tick to now: the tick difference divided by 18.2, truncated
// (done as 10/182 in integers, which is the exact quotient). The BIOS count restarts at 0
// at midnight; a count below the start means the day turned, so the difference adds the
// ticks of the day that ended: the caller's time keeps counting across midnight instead
// of jumping back by a day (or ending the door at once).
std::int32_t ElapsedSeconds(std::uint32_t start_tick) {
    std::uint32_t now = platform::BiosTicks();
    std::uint32_t diff = now >= start_tick ? now - start_tick
                                           : now + platform::kTicksPerDay - start_tick;
    // In two steps so that no product leaves 32 bits.
    return static_cast<std::int32_t>(diff / 182u * 10u + diff % 182u * 10u / 182u);
}

std::int32_t SecondsLeft() { return Add(DoorInfo.SecondsAllowed(), -ElapsedSeconds(DoorStartTick)); }

std::int32_t IdleSecondsLeft() { return 300 - ElapsedSeconds(LastKeyTick); }

std::int32_t SecondsToStatusRefresh() { return 1 - ElapsedSeconds(LastStatusTick); }

void AdjustTime(std::int16_t seconds) {
    DoorInfo.SetSecondsAllowed(Add(DoorInfo.SecondsAllowed(), seconds));
    if (DoorInfo.StatusLineOn()) DrawStatus(3);
}

}  // namespace door
