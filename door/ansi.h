// The local ANSI interpreter: renders echoed text, and a screen file's ANSI sequences, on the
// console as the caller's terminal does.
#pragma once

#include <cstdint>
#include <string_view>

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

// The colours of ANSI colour sequences the door sends the caller itself (ESC [0;34;44m
// ESC [1;33m for a colour code): the console's colours become what the caller's terminal
// shows after them.
void ApplyColors(std::string_view sequences);

}  // namespace door
