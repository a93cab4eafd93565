// Output to both sides: the caller's line (and the capture file) and the local screen,
// with the BBS's @X colour codes translated.
#pragma once

#include <cstdint>

#include "platform/text.h"

namespace door {

extern std::uint8_t VisibleCount;  // characters shown by the last WriteColor
extern std::uint8_t LastBack;      // background of the last colour code
// LastBack holds the digit '0'..'7' last sent, or one of these.
constexpr std::uint8_t kLastBackEmpty = 0;        // nothing sent yet
constexpr std::uint8_t kLastBackForgotten = ' ';  // forgotten after a bright foreground

void SendRemote(const platform::Text& text);
void WriteBoth(const platform::Text& text);
void WriteColor(const platform::Text& text);
void EchoText(const platform::Text& text);
void EchoTextLn(const platform::Text& text);
void EraseBack(std::uint8_t count);
void SetCursorPos(std::uint8_t column, std::uint8_t row);

}  // namespace door
