// The call clock: whole seconds from BIOS tick counts.
#include "door/input.h"
#include "door/state.h"
#include "platform/machine.h"

namespace door {

// Whole seconds from start_tick to now: the tick difference divided by 18.2, truncated.
// The BIOS count restarts at 0 at midnight; a count below the start means the day turned,
// so the caller's time keeps counting instead of jumping back (or ending the door).
std::int32_t ElapsedSeconds(std::uint32_t start_tick) {
    std::uint32_t now = platform::BiosTicks();
    std::uint32_t diff = now >= start_tick ? now - start_tick
                                           : now + platform::kTicksPerDay - start_tick;
    return static_cast<std::int32_t>(diff * 10u / 182u);
}

std::int32_t SecondsLeft() { return DoorInfo.SecondsAllowed() - ElapsedSeconds(DoorStartTick); }

std::int32_t IdleSecondsLeft() { return 300 - ElapsedSeconds(LastKeyTick); }

std::int32_t SecondsToStatusRefresh() { return 1 - ElapsedSeconds(LastStatusTick); }

void AdjustTime(std::int16_t seconds) {
    DoorInfo.SetSecondsAllowed(DoorInfo.SecondsAllowed() + seconds);
}

}  // namespace door
