// Sysop chat with the caller.
#pragma once

#include "door/state.h"
#include "platform/text.h"

namespace door {

void SysopChat();
bool WrapChatLine(platform::Text& line);

}  // namespace door
