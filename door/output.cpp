// Placeholder until the output channel lands.
#include "door/output.h"

namespace door {
std::uint8_t VisibleCount = 0;
std::uint8_t LastBack = 0;
void SendRemote(const platform::Text&) {}
void WriteBoth(const platform::Text&) {}
void WriteColor(const platform::Text&) {}
void EchoText(const platform::Text&) {}
void EchoTextLn(const platform::Text&) {}
void EraseBack(std::uint8_t) {}
void SetCursorPos(std::uint8_t, std::uint8_t) {}
}  // namespace door
