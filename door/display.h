// Text file display with the More and Pause prompts, the one-line input and the door's
// shared-mode text file driver.
#pragma once

#include <cstdint>

#include "platform/runtime.h"
#include "platform/text.h"

namespace door {

constexpr std::uint16_t kDisplayBufferSize = 2048;
extern char DisplayBuffer[kDisplayBufferSize];
extern std::uint8_t LineCount;
extern bool StopDisplay;
extern bool NonStop;  // answered NS at a More prompt: no more prompts in this display
extern platform::Text FirstWord;
extern std::uint8_t FileShareMode;
// FileShareMode values: read/write with compatibility sharing, and read/write with
// deny-none sharing while DisplayFile opens its file (the BBS may hold it open).
constexpr std::uint8_t kCompatibleShareMode = 0x02;
constexpr std::uint8_t kDisplayShareMode = 0x42;

void DisplayFile(const platform::Text& path, bool no_pause);
void MorePrompt();
void PausePrompt();
platform::Text InputLine(std::uint8_t max_length);
void ParseWords(const platform::Text& text, bool upper_case);
void ShareTextFile(platform::TextFile& file, const platform::Text& path);

}  // namespace door
