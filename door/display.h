// Text file display with the More and Pause prompts, the one-line input and the door's
// binding of text files.
#pragma once

#include <cstdint>
#include <string_view>

#include "door/state.h"
#include "platform/runtime.h"
#include "platform/text.h"

namespace door {

constexpr std::uint16_t kDisplayBufferSize = 1024;
extern char DisplayBuffer[kDisplayBufferSize];
// DisplayFile opens its file read-only with deny-none sharing: the BBS may hold it open,
// and a screen on a CD, a network share or marked read-only must still show.
constexpr std::uint8_t kDisplayOpenMode = platform::kOpenRead | platform::kShareDenyNone;

// The prompts, shown through WriteColor (24 and 27 characters shown).
inline constexpr std::string_view kMoreText =
    "@X02(@X06Pause@X02)@X01...@X03More@X02(@X06Y@X02/@X06n@X02/@X06ns@X02)@X07? ";
inline constexpr std::string_view kPauseText =
    "@X02(@X06Pause@X02)@X01...@X02Space to Resume@X06:@X07 ";

void DisplayFile(const platform::Text& path, bool no_pause);
void MorePrompt();
void PausePrompt();
platform::Text InputLine(std::uint8_t max_length);
void ParseWords(const platform::Text& text, bool upper_case);
// Binds a closed text file to the path, opened with the open mode (read/write with
// compatibility sharing unless asked otherwise); appending cuts the file at the last
// Ctrl-Z among its last 128 bytes.
void ShareTextFile(platform::TextFile& file, const platform::Text& path,
                   std::uint8_t open_mode = platform::kOpenReadWrite);

}  // namespace door
