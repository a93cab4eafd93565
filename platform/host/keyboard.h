// The BIOS keyboard buffer of (scan code, character) pairs behind int 16h, filled by the
// PC_KEYS script or by the sysop's terminal.
#pragma once

#include <cstdint>
#include <string>

namespace host {

void PushKey(std::uint8_t scan, std::uint8_t character);
bool KeyWaiting();
// Parses a key script ("wait:2 f1 text:hello enter esc alt-x"); false with a message in
// error when a word is unknown.
bool QueueKeyScript(const std::string& script, std::string& error);

}  // namespace host
