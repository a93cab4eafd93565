// Sysop chat with the caller.
#pragma once

#include "platform/text.h"

namespace door {

extern bool ChatActive;
extern platform::Text ChatLine;

void SysopChat();
bool WrapChatLine(platform::Text& line);

}  // namespace door
