// What differs between the three programs, chosen by the build (SPIN_VARIANT), and how a
// screen's files are named. The sysop's screen checker reads the same table and names, so
// it looks for the files the door itself would open.
#pragma once

#include <cstdint>
#include <string_view>

#include "door/util.h"
#include "platform/text.h"

namespace picker {

struct Variant {
    std::string_view program;  // program name, also in the usage lines
    std::string_view prefix;   // screen file prefix
    std::string_view title;
    std::uint8_t title_spaces;
};

// SPIN_VARIANT 1, 2 and 3, in that order.
inline constexpr Variant kVariants[] = {
    {"SPINOUT", "LOFF", "rANDOM lOGOFF sCREENS", 18},
    {"SPINHELLO", "WEL", "rANDOM wELCOME sCREENS", 18},
    {"SPINGATE", "LIN", "rANDOM lOGiN sCREENS", 19},
};

#ifdef SPIN_VARIANT
static_assert(SPIN_VARIANT >= 1 && SPIN_VARIANT <= 3,
              "SPIN_VARIANT must be 1 (SPINOUT), 2 (SPINHELLO) or 3 (SPINGATE)");
inline constexpr Variant kVariant = kVariants[SPIN_VARIANT - 1];
#endif

// A screen's renditions, in the order the picker shows them.
inline constexpr std::string_view kRenditions[] = {".PCB", ".ANS", ".ASC"};

// The name of screen `pick` without its extension: the text folder exactly as typed, the
// prefix, then the number's digits, none for screen 0 (LOFF, LOFF1, LOFF2, ...).
inline platform::Text ScreenBase(const platform::Text& textdir, std::string_view prefix,
                                 std::uint16_t pick) {
    platform::Text base = textdir;
    base += prefix;
    if (pick != 0) base += door::LongToText(pick);
    return base;
}

}  // namespace picker
