// Placeholder until the local ANSI interpreter lands.
#include "door/ansi.h"

namespace door {
std::uint8_t AnsiState = 0;
platform::Text AnsiParams;
std::uint8_t SavedCol = 1, SavedRow = 1;
void AnsiChar(char) {}
std::uint16_t NextAnsiParam() { return 0; }
void AnsiReset() {}
}  // namespace door
