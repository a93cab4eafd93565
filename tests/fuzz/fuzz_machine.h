// The emulated PC a fuzz target runs its parser on: drive C: on a scratch folder, the
// virtual clock, the runtime and the door's output state for a local call.
#pragma once

#include <cstdint>

namespace fuzz {

// Builds the machine once per process.
void StartMachine();
// The door's output state for one input: graphics mode, status line, tracked cursor.
void StartDoor(bool ansi, bool status_line, std::uint8_t col, std::uint8_t row);
// Marks the video memory around the 80x25 text screen, and tells whether it is untouched.
void MarkOutsideScreen();
bool OutsideScreenUntouched();

}  // namespace fuzz
