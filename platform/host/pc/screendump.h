// The local screen as text: CP437 shown as UTF-8, the attribute bytes as hex, or in colour
// with ANSI SGR sequences for a terminal.
#pragma once

#include <cstdint>
#include <string>

namespace host {

constexpr int kDumpRows = 25;
constexpr int kDumpColumns = 80;

// The screen of the current machine's video memory (B000h in mode 7, else B800h).
std::string ScreenText();   // 25 lines of 80 characters, each ended by '\n'
std::string ScreenAttrs();  // 25 lines of 160 hex digits, each ended by '\n'
std::string ScreenAnsi();   // the text in its colours, SGR sequences, for a terminal
// The same for 25 x 80 cells laid out as in video memory (character byte, attribute byte).
std::string CellsAnsi(const std::uint8_t* cells);
// Writes ScreenText to path and ScreenAttrs to path + ".attr"; false with a message.
bool WriteScreenFiles(const std::string& path, std::string& error);

// Set by the live terminal view while it shows the screen, so the program's end does not
// print the screen a second time.
void SetLiveView(bool active);
bool LiveView();

}  // namespace host
