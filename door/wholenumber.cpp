// A real of the door record shown as a whole number, from its IEEE 754 bits.
#include "door/wholenumber.h"

#include "door/util.h"

namespace door {

void AppendWholeNumber(platform::Text& t, std::uint64_t bits) {
    constexpr std::uint32_t kGroup = 1000000000;  // nine decimal digits a group
    constexpr int kGroups = 5;
    bool negative = (bits >> 63) != 0;
    int exponent = static_cast<int>((bits >> 52) & 0x7FF);
    std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    std::uint32_t groups[kGroups] = {};  // least significant first
    int count = 1;
    bool overflow = false;
    if (exponent == 0x7FF) {
        if (fraction != 0) {
            t += '0';
            return;
        }
        overflow = true;
    } else if (exponent != 0) {  // a subnormal number rounds to 0
        std::uint64_t mantissa = fraction | (std::uint64_t{1} << 52);
        int shift = exponent - 1075;  // the value is mantissa x 2^shift
        std::uint64_t whole = 0;
        if (shift < 0) {
            // Keep one bit below the point, add it, and drop it: rounds half away from 0.
            if (shift >= -53) whole = ((mantissa >> (-shift - 1)) + 1) >> 1;
            shift = 0;
        } else {
            whole = mantissa;
        }
        // The groups take the whole number bit by bit from the top and are then doubled
        // once per remaining power of two: 32-bit steps only, no 64-bit division.
        count = 1;
        auto twice_plus = [&](std::uint32_t bit) {
            std::uint32_t carry = bit;
            for (int g = 0; g < count; ++g) {
                std::uint32_t d = groups[g] * 2 + carry;
                carry = d >= kGroup ? 1 : 0;
                groups[g] = d - carry * kGroup;
            }
            if (carry) {
                if (count == kGroups)
                    overflow = true;
                else
                    groups[count++] = carry;
            }
        };
        for (int b = 53; b >= 0; --b) twice_plus(static_cast<std::uint32_t>((whole >> b) & 1));
        for (; shift > 0 && !overflow; --shift) twice_plus(0);
    }
    if (overflow) {
        count = kGroups;
        for (std::uint32_t& g : groups) g = kGroup - 1;
    }
    if (negative && (count > 1 || groups[0] != 0)) t += '-';
    t += LongToText(static_cast<std::int32_t>(groups[count - 1]));
    for (int g = count - 2; g >= 0; --g) {
        platform::Text digits = LongToText(static_cast<std::int32_t>(groups[g]));
        for (std::size_t pad = digits.Size(); pad < 9; ++pad) t += '0';
        t += digits;
    }
}

}  // namespace door
