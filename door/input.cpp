// Placeholder until key input lands.
#include "door/input.h"

namespace door {
bool SysopInterrupt = false;
bool LastKeyLocal = false;
char PollKey() { return 0; }
platform::Text EditLine(const platform::Text& line, char, std::uint8_t) { return line; }
}  // namespace door
