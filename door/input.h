// Key input with the call clock, the carrier watch, the idle limit and the sysop keys.
#pragma once

#include <cstdint>

#include "platform/text.h"

namespace door {

extern bool SysopInterrupt;  // a sysop key action ran during the last poll
extern bool LastKeyLocal;    // the last key came from the local keyboard

char PollKey();
platform::Text EditLine(const platform::Text& line, char key, std::uint8_t max_length);
void AdjustTime(std::int16_t seconds);
std::int32_t ElapsedSeconds(std::uint32_t start_tick);
std::int32_t SecondsLeft();
std::int32_t IdleSecondsLeft();
std::int32_t SecondsToStatusRefresh();

}  // namespace door
