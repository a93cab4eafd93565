// Direct writes of text with a colour attribute into text-mode video memory.
#pragma once

#include <cstdint>

#include "platform/text.h"

namespace video {

enum Adapter : std::uint8_t { kMda = 0, kCga = 1, kEga = 2, kMcga = 3, kVga = 4 };

extern std::uint16_t ScreenSegment;
extern bool SnowWait;

void DetectScreen();
Adapter DetectAdapter();
std::uint16_t ScreenOffset(std::uint8_t row, std::uint8_t column);
void VideoWrite(const platform::Text& text, std::uint8_t row, std::uint8_t column,
                std::uint8_t attribute);

}  // namespace video
