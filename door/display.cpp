// Placeholder until file display lands.
#include "door/display.h"

namespace door {
char DisplayBuffer[kDisplayBufferSize];
std::uint8_t LineCount = 0;
bool StopDisplay = false;
platform::Text FirstWord;
std::uint8_t FileShareMode = 2;
void DisplayFile(const platform::Text&, bool) {}
void MorePrompt() {}
void PausePrompt() {}
platform::Text InputLine(std::uint8_t) { return {}; }
void ParseWords(const platform::Text&, bool) {}
void ShareTextFile(platform::TextFile&, const platform::Text&) {}
}  // namespace door
