// The local ANSI interpreter: renders echoed text with ANSI sequences on the console.
#pragma once

#include <cstdint>

#include "platform/text.h"

namespace door {

extern std::uint8_t AnsiState;
extern platform::Text AnsiParams;
extern std::uint8_t SavedCol, SavedRow;

void AnsiChar(char ch);
std::uint16_t NextAnsiParam();
void AnsiReset();

}  // namespace door
