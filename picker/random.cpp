#include "picker/random.h"

namespace picker {

std::uint32_t SeedFromTime(std::uint8_t hours, std::uint8_t minutes, std::uint8_t seconds,
                           std::uint8_t hundredths) {
    std::uint32_t high = static_cast<std::uint32_t>(seconds) * 256u + hundredths;
    std::uint32_t low = static_cast<std::uint32_t>(hours) * 256u + minutes;
    return (high << 16) + low;
}

std::uint16_t Draw(std::uint32_t& seed, std::uint16_t range) {
    seed = seed * 134775813u + 1u;  // 08088405h, modulo 2^32
    // The upper 32 bits of the 48-bit product seed x range, from two 32-bit products so
    // the 16-bit target needs no 64-bit arithmetic.
    std::uint32_t high = (seed >> 16) * range;
    std::uint32_t low = (seed & 0xFFFFu) * range;
    return static_cast<std::uint16_t>((high + (low >> 16)) >> 16);
}

}  // namespace picker
