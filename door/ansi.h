// The local ANSI interpreter: renders echoed text with ANSI sequences on the console.
#pragma once

#include <cstdint>

#include "platform/text.h"

namespace door {

// AnsiState: normal text, after ESC, inside a control sequence (after ESC "[").
constexpr std::uint8_t kAnsiNormal = 0;
constexpr std::uint8_t kAnsiEscape = 1;
constexpr std::uint8_t kAnsiSequence = 2;

extern std::uint8_t AnsiState;
extern platform::Text AnsiParams;
extern std::uint8_t SavedCol, SavedRow;

void AnsiChar(char ch);
std::uint16_t NextAnsiParam();
void AnsiReset();

}  // namespace door
