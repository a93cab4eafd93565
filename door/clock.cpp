// The call clock: whole seconds from BIOS tick counts.
#include <limits>

#include "door/input.h"
#include "door/state.h"
#include "door/status.h"
#include "platform/machine.h"

namespace door {

namespace {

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

// Whole seconds from start_tick to now: the tick difference divided by 18.2, truncated
// (done as 10/182 in integers, which is the exact quotient). The BIOS count restarts at 0
// at midnight, so a count far below the start (by more than half a day) means the day
// turned, and the ticks of the day that ended are added: the caller's time keeps counting
// across midnight. A count only a little below the start is the clock set back (a sysop
// correcting the time during a call); that step counts as no time passing, not as a
// day. The BIOS midnight flag is not used: DOS clears it whenever a program reads the
// date, so it may be gone, and a set-back after a midnight would find it still set.
std::int32_t ElapsedSeconds(std::uint32_t start_tick) {
    std::uint32_t now = platform::BiosTicks();
    std::uint32_t diff = 0;
    if (now >= start_tick) {
        diff = now - start_tick;
    } else if (start_tick - now > platform::kTicksPerDay / 2) {
        diff = now + platform::kTicksPerDay - start_tick;
    }
    // In two steps so that no product leaves 32 bits.
    return static_cast<std::int32_t>(diff / 182u * 10u + diff % 182u * 10u / 182u);
}

std::int32_t SecondsLeft() { return SaturatedAdd(DoorInfo.SecondsAllowed(), -ElapsedSeconds(DoorStartTick)); }

std::int32_t IdleSecondsLeft() { return 300 - ElapsedSeconds(LastKeyTick); }

std::int32_t SecondsToStatusRefresh() { return 1 - ElapsedSeconds(LastStatusTick); }

void AdjustTime(std::int16_t seconds) {
    DoorInfo.SetSecondsAllowed(SaturatedAdd(DoorInfo.SecondsAllowed(), seconds));
    if (DoorInfo.StatusLineOn()) DrawStatus(3);
}

}  // namespace door
