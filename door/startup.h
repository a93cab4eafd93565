// Start-up from the BBS's records, the fatal message and the exit step.
#pragma once

#include "platform/text.h"

namespace door {

void DoorInit();
void DoorStartup();
[[noreturn]] void DoorFatal(const platform::Text& message);
void DoorExit();
// Opens CaptureFile for the node: appended to when it exists (after its end mark is cut),
// created otherwise. One that cannot be opened switches capture off and is told (the
// visit's kCaptureFailed with the DOS error and the path); the door goes on.
void OpenCaptureFile();
// Writes out what is buffered and closes CaptureFile when it is open. A write to the
// capture that fails (a full disk) ends nothing: the bytes are lost, and the failure is
// told (TakeCaptureFailure, and the visit's kCaptureFailed when the file is closed).
void CloseCaptureFile();
// True once after a write to the capture file failed.
bool TakeCaptureFailure();

}  // namespace door
