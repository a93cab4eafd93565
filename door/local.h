// The sysop's copy of what the caller is shown: direct video writes at the tracked cursor
// (CurCol, CurRow), the wrap at column 80 held as a caller's terminal holds it, and a screen
// file's escape sequences carried out by the local ANSI interpreter.
#pragma once

#include <cstddef>
#include <cstdint>

namespace door {

constexpr std::uint8_t kStatusRows = 2;  // the status panel's rows above the console window

// The first screen row of the console window: below the status panel while it is on.
std::uint8_t WindowTop();

// The local copy of n characters the caller was sent, as ShowLocal would draw them one at
// a time.
void ShowLocalRun(const char* text, std::size_t n);
// A byte of an escape sequence (its ESC included) carried out on the local screen: the
// interpreter starts from the tracked cell, and the tracked cursor follows it, keeping a
// held wrap where the caller's terminal keeps it.
void CarryOutLocally(char ch);
// A control byte ended a sequence before its final byte: the interpreter drops it.
void EndLocalSequence();

void SetCursorPos(std::uint8_t column, std::uint8_t row);

}  // namespace door
