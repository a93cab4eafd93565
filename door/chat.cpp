// Placeholder until sysop chat lands.
#include "door/chat.h"

namespace door {
bool ChatActive = false;
platform::Text ChatLine;
void SysopChat() {}
bool WrapChatLine(platform::Text&) { return false; }
}  // namespace door
