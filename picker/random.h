// The picker's random generator: one 32-bit linear congruential seed.
#pragma once

#include <cstdint>

namespace picker {

// Seed from the time of day: (seconds x 256 + hundredths) x 65536 + (hours x 256 + minutes).
std::uint32_t SeedFromTime(std::uint8_t hours, std::uint8_t minutes, std::uint8_t seconds,
                           std::uint8_t hundredths);
// Advances the seed (x 134775813 + 1) and returns floor(seed x range / 2^32), 0..range-1.
std::uint16_t Draw(std::uint32_t& seed, std::uint16_t range);

}  // namespace picker
