// The two-row status panel at the top of the local screen.
#pragma once

#include <cstdint>

#include "platform/text.h"

namespace door {

// What DrawStatus draws; any other value draws nothing.
enum class StatusMode : std::uint8_t {
    kAll = 1,       // every field
    kNames = 2,     // the caller's name and second text
    kTimeLeft = 3,  // the time left (only with a caller's name) and the free memory
    kBlank = 4,     // both rows blank in the panel's colours
    kSwitches = 5,  // the five switch letters
    kOff = 6,       // both rows blank, black on black: the panel switched off
};

void DrawStatus(StatusMode mode);
void StatusWrite(std::uint8_t column, std::uint8_t row, const platform::Text& text,
                 std::uint8_t fore, std::uint8_t back);
void RestoreWindow();

}  // namespace door
