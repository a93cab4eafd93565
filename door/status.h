// The two-row status panel at the top of the local screen.
#pragma once

#include <cstdint>

#include "platform/text.h"

namespace door {

void DrawStatus(std::uint8_t mode);
void StatusWrite(std::uint8_t column, std::uint8_t row, const platform::Text& text,
                 std::uint8_t fore, std::uint8_t back);
void RestoreWindow();

}  // namespace door
