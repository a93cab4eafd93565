// The door library's run state, all of it here: one instance per program, owned by the
// door library for the whole run. ResetDoorState puts every item back to its value before
// start-up; DoorInit begins with it, and so does every test fixture that starts a door.
#pragma once

#include <cstdint>

#include "door/keyqueue.h"
#include "door/records.h"
#include "platform/runtime.h"
#include "platform/text.h"

namespace serial {
struct PortRec;
}

namespace door {

extern std::uint8_t NodeNumber;  // 1..255, from argument 1
extern platform::Text BbsPath;   // SYSTEM, ending in a backslash
extern BbsConfigKept BbsConfig;
extern DoorInfoRecord DoorInfo;
extern platform::TextFile CaptureFile;  // open while CaptureOn
extern bool CaptureStepAdded;           // its closing at program end is an exit step
extern std::uint8_t DoorPortIndex;      // ComPort - 1
extern serial::PortRec* DoorPort;       // nullptr when local or closed
extern char GraphicsMode[4];            // "ANS" or "ASC", zero-terminated
extern std::uint8_t CurCol, CurRow;     // tracked local cursor, 1-based screen row
extern std::uint8_t WindowBottom;       // last screen row of the console window
extern std::uint32_t DoorStartTick;
extern std::uint32_t LastStatusTick, LastKeyTick;
extern bool TimeWarningShown;

// The call clock (clock.cpp): watching for the BIOS count set back from start-up on, and
// the count it read last.
extern bool ClockWatching;
extern std::uint32_t ClockLastReading;

// Key input (input.cpp): SysopInterrupt is set when a sysop key action ran during the last
// poll, LastKeyLocal when the last key came from the local keyboard. Keys read before a
// poll asked for them wait here for the next polls, each side in its own queue: what the
// display's abort poll took that was not its Ctrl-C, and a caller's byte read in a poll
// that also found a local key.
extern bool SysopInterrupt;
extern bool LastKeyLocal;
extern KeyQueue HeldLocalKeys;
extern KeyQueue HeldCallerKeys;
// Set when the wait for room on a held line left a sysop key that sends to the caller (F1's
// chat, a macro) at the front of HeldLocalKeys, for ServeKeysHeldForRoom.
extern bool KeysHeldForRoom;

// Output (output.cpp, colorcode.cpp): VisibleCount is the number of characters shown by
// the last WriteColor; TextsSent counts the texts that SendRemote was given (a prompt tells
// by it whether anything else was written while it waited); LastBack the background digit
// '0'..'F' last sent, or one of these.
extern std::uint8_t VisibleCount;
extern std::uint32_t TextsSent;
extern std::uint8_t LastBack;
constexpr std::uint8_t kLastBackEmpty = 0;        // nothing sent yet
constexpr std::uint8_t kLastBackForgotten = ' ';  // forgotten after a bright foreground

// The local ANSI interpreter (ansi.cpp): AnsiState is normal text, after ESC, inside a
// control sequence (after ESC "["), inside one that is read to its end and ignored (an
// intermediate byte, or a private byte after the first, came), or inside a private one
// (ESC "[?"); the parameters gathered and the cursor position ESC [s saved.
constexpr std::uint8_t kAnsiNormal = 0;
constexpr std::uint8_t kAnsiEscape = 1;
constexpr std::uint8_t kAnsiSequence = 2;
constexpr std::uint8_t kAnsiIgnored = 3;
constexpr std::uint8_t kAnsiPrivate = 4;
extern std::uint8_t AnsiState;
extern platform::Text AnsiParams;
extern std::uint8_t SavedCol, SavedRow;

// What the caller's terminal keeps besides its cells, kept by the interpreter for the local
// screen: the colours the sequences set (the console's attribute is made from them), the
// scroll region (rows of the console window; 0 and 0 while it is the whole window), whether
// a character in the last column wraps the next one onto the next row, and the cursor and
// colours ESC 7 saved.
struct AnsiPen {
    std::uint8_t fore;  // PC colour 0-15 (8-15 a bright colour, as ESC [9xm sets)
    std::uint8_t back;  // PC colour 0-7
    bool bold, blink, reverse;
    constexpr bool operator==(const AnsiPen&) const = default;
};
inline constexpr AnsiPen kDefaultPen = {7, 0, false, false, false};
extern AnsiPen Pen;
extern std::uint8_t PenAttr;  // the attribute Pen gave the console last
extern std::uint8_t ScrollTop, ScrollBottom;
extern bool AutoWrap;
struct SavedCursor {
    std::uint8_t col, row;  // in the console window
    AnsiPen pen;
};
extern SavedCursor CursorSaved;

// File display (display.cpp): lines since the display began or the last prompt or clear,
// stop after this line, no more More prompts in this display (answered NS), and the word
// ParseWords found.
extern std::uint8_t LineCount;
extern bool StopDisplay;
extern bool NonStop;
extern platform::Text FirstWord;

// Sysop chat (chat.cpp).
extern bool ChatActive;
extern platform::Text ChatLine;

void ResetDoorState();

inline bool AnsiGraphics() {
    return GraphicsMode[0] == 'A' && GraphicsMode[1] == 'N' && GraphicsMode[2] == 'S';
}

}  // namespace door
