// The local ANSI interpreter: renders echoed text, and a screen file's ANSI sequences, on the
// console.
#pragma once

#include <cstdint>

#include "door/state.h"
#include "platform/text.h"

namespace door {

void AnsiChar(char ch);
std::uint16_t NextAnsiParam();
void AnsiReset();

}  // namespace door
