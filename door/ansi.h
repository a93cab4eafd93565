// The local ANSI interpreter: renders echoed text, and a screen file's ANSI sequences, on the
// console as the caller's terminal does.
#pragma once

#include <cstdint>

#include "door/state.h"
#include "platform/text.h"

namespace door {

void AnsiChar(char ch);
std::uint16_t NextAnsiParam();
void AnsiReset();

// The scroll region's first and last rows in the console window: the whole window unless
// ESC [t;br narrowed it.
std::uint8_t RegionTop();
std::uint8_t RegionBottom();
// What a line feed on the region's last row does: the region's rows move up one, its last
// row blank in the current colours.
void ScrollRegionUp();

}  // namespace door
