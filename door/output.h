// The output channel: every byte for the caller goes through it, to the port and the
// capture file, and WriteBoth adds the local screen's copy. The colour-code writer
// (colorcode.h) and the local screen (local.h) are built on it.
#pragma once

#include <cstdint>
#include <string_view>

#include "door/state.h"
#include "platform/text.h"

namespace door {

void SendRemote(std::string_view text);
void WriteBoth(std::string_view text);
void EchoText(const platform::Text& text);
void EchoTextLn(const platform::Text& text);
void EraseBack(std::uint8_t count);
// Lets the caller receive what is still queued: one wait of about 5.5 seconds, and on a
// line that holds the transmitter as long as the caller is there with time left.
void DrainForCaller();

}  // namespace door
