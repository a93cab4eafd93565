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
// Writes out what is buffered and closes CaptureFile when it is open; a write error ends
// the program with its run-time error.
void CloseCaptureFile();

}  // namespace door
