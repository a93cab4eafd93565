// Direct writes of text with a colour attribute into text-mode video memory.
#pragma once

#include <cstdint>

#include "platform/machine.h"
#include "platform/text.h"

namespace video {

enum Adapter : std::uint8_t { kMda = 0, kCga = 1, kEga = 2, kMcga = 3, kVga = 4 };

// The text screen the direct writes address: 80 columns of two bytes (character, then
// attribute), as many rows as the console has (platform::ScreenRows).
constexpr int kColumns = 80;
constexpr int kRowBytes = kColumns * 2;
constexpr std::uint16_t kMonoSegment = platform::kMonoTextSeg;      // video mode 7
constexpr std::uint16_t kColourSegment = platform::kColourTextSeg;  // every other mode

extern std::uint16_t ScreenSegment;
extern bool SnowWait;
extern Adapter VideoAdapter;  // what DetectScreen found

void DetectScreen();
Adapter DetectAdapter();
std::uint16_t ScreenOffset(std::uint8_t row, std::uint8_t column);
// Writes the text's characters with the attribute into consecutive cells from row,
// column; cells outside the screen are not written. Does not move the cursor.
void VideoWrite(const platform::Text& text, std::uint8_t row, std::uint8_t column,
                std::uint8_t attribute);
// VideoWrite of count characters, without building a text.
void VideoWriteCells(const char* chars, std::uint8_t count, std::uint8_t row, std::uint8_t column,
                     std::uint8_t attribute);
// VideoWrite of a one-character text, without building the text.
void VideoWriteChar(char ch, std::uint8_t row, std::uint8_t column, std::uint8_t attribute);
// count blanks in the attribute from row, column on, within the row.
void FillCells(std::uint8_t row, std::uint8_t column, std::uint8_t count, std::uint8_t attribute);
// Moves count cells of a row from column `from` to column `to`, either way along the row.
void MoveCells(std::uint8_t row, std::uint8_t to, std::uint8_t from, std::uint8_t count);
// Moves count whole rows from row `from` to row `to`, up or down the screen.
void MoveRows(std::uint8_t to, std::uint8_t from, std::uint8_t count);
// Moves and blanks keep to the screen: a part that would fall outside it is not moved or
// written.

}  // namespace video
