// Start-up from the BBS's records, the fatal message and the exit step.
#pragma once

#include "platform/text.h"

namespace door {

void DoorInit();
void DoorStartup();
[[noreturn]] void DoorFatal(const platform::Text& message);
void DoorExit();

}  // namespace door
