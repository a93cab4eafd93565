// The BIOS keyboard buffer of (scan code, character) pairs behind int 16h, filled by the
// PC_KEYS script or by the sysop's terminal.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// The BIOS buffer holds 15 keys, as on a PC.
constexpr std::size_t kKeyBufferRoom = 15;

// A key typed on the sysop's terminal. The terminal hands over a paste or a fast typist's
// keys all at once: what does not fit in the buffer is held and goes in, in order, as the
// program reads keys and makes room.
void PushKey(std::uint8_t scan, std::uint8_t character);
bool KeyWaiting();
// Parses a key script ("wait:2 f1 text:hello enter esc alt-x", keyscript.h); false with a message
// in error when a word is unknown. The keys go into the buffer as machine time reaches them; a key
// that finds the buffer full waits there until the program reads one.
bool QueueKeyScript(const std::string& script, std::string& error);

}  // namespace host
