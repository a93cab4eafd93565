// What differs between the three programs, chosen by the build (SPIN_VARIANT).
#pragma once

#include <cstdint>
#include <string_view>

namespace picker {

struct Variant {
    std::string_view program;  // program name, also in the usage lines
    std::string_view prefix;   // screen file prefix
    std::string_view title;
    std::uint8_t title_spaces;
};

#if SPIN_VARIANT == 1
inline constexpr Variant kVariant{"SPINOUT", "LOFF", "rANDOM lOGOFF sCREENS", 18};
#elif SPIN_VARIANT == 2
inline constexpr Variant kVariant{"SPINHELLO", "WEL", "rANDOM wELCOME sCREENS", 18};
#elif SPIN_VARIANT == 3
inline constexpr Variant kVariant{"SPINGATE", "LIN", "rANDOM lOGiN sCREENS", 19};
#else
#error "SPIN_VARIANT must be 1 (SPINOUT), 2 (SPINHELLO) or 3 (SPINGATE)"
#endif

}  // namespace picker
