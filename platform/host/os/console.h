// The sysop's console: a text screen of cells (a glyph and its colours or renditions), a
// cursor, and the keys typed on it. One at a time in the process. (POSIX: a terminal,
// through ncursesw, so every terminal type is handled by its terminfo entry.)
#pragma once

#include <cstdint>
#include <string>

#include "platform/host/os/handle.h"

namespace os {

// Opens the console on the terminal `device` names, or, with `device` empty, on the
// program's own: standard output, with keys from standard input when that is a terminal
// too (use_standard_streams false: they are not the console's; there is none then).
// False when there is no console; `error` then says why for a device that is no terminal,
// and is empty otherwise. The console is closed by CloseConsole, and in any case at the
// end of the process.
bool OpenConsole(const std::string& device, bool use_standard_streams, std::string& error);
// Gives the terminal back as it was. Safe to call more than once.
void CloseConsole();

struct ConsoleSize {
    int rows = 0, columns = 0;
};
ConsoleSize SizeOfConsole();

// How many colours the console shows: 0 (renditions only), 8 (a bright foreground is
// shown bold) or 16.
int ConsoleColours();

// How a cell is shown. Colours are the PC's numbers (1 blue, 2 green, 4 red, +8 bright);
// they count when `coloured` is set, and a foreground from 8 up only on a 16-colour
// console.
struct CellStyle {
    bool coloured = false;
    std::uint8_t foreground = 7, background = 0;
    bool bold = false, blink = false, underline = false, reverse = false, invisible = false;
};
void PutCell(int row, int column, wchar_t glyph, const CellStyle& style);

enum class CursorShape { kHidden, kUnderline, kBlock };
// The cursor's place (left where it was when outside the console) and shape.
void PlaceCursor(int row, int column, CursorShape shape);
// Shows what was put since the last call; `repaint` paints the whole console anew.
void ShowConsole(bool repaint);

// A key typed on the console, with the modifiers it came with.
enum class KeyName : std::uint8_t {
    kCharacter,  // `character`, control characters included (Enter as CR, ESC as 27)
    kFunction,   // F`function` (1 to 12)
    kPageUp,
    kPageDown,
    kUp,
    kDown,
    kLeft,
    kRight,
    kHome,
    kEnd,
    kInsert,
    kDelete,
    kBackspace,
    kEnter,
    kBackTab,
    kResized,  // no key: the console changed its size
    kOther,    // a key the PC has no place for (a mouse event, an unknown key)
};
struct ConsoleKey {
    KeyName name = KeyName::kCharacter;
    wchar_t character = 0;
    int function = 0;
    bool shift = false, ctrl = false, alt = false;
};
// The next key typed, without waiting; false when none is there.
bool ReadConsoleKey(ConsoleKey& key);
// The handle to wait on for keys; kNoHandle when the console has no keyboard.
Handle ConsoleInput();

}  // namespace os
