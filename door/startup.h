// Start-up from the BBS's records, the fatal message and the exit step.
#pragma once

#include "platform/text.h"

namespace door {

void DoorInit();
void DoorStartup();
[[noreturn]] void DoorFatal(const platform::Text& message);
void DoorExit();
// Opens CaptureFile for the node: appended to when it exists (after its end mark is cut),
// created otherwise.
void OpenCaptureFile();

}  // namespace door
