// Placeholder until the status panel lands.
#include "door/status.h"

namespace door {
void DrawStatus(std::uint8_t) {}
void StatusWrite(std::uint8_t, std::uint8_t, const platform::Text&, std::uint8_t, std::uint8_t) {}
void RestoreWindow() {}
}  // namespace door
