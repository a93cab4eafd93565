#include "door/state.h"

namespace door {

std::uint8_t NodeNumber = 0;
platform::Text BbsPath;
BbsConfigKept BbsConfig;
DoorInfoRecord DoorInfo;
platform::TextFile CaptureFile;
bool CaptureStepAdded = false;
std::uint8_t DoorPortIndex = 0;
serial::PortRec* DoorPort = nullptr;
char GraphicsMode[4] = "ASC";
std::uint8_t CurCol = 1, CurRow = 1;
std::uint8_t WindowBottom = 25;
std::uint32_t DoorStartTick = 0;
std::uint32_t LastStatusTick = 0, LastKeyTick = 0;
bool TimeWarningShown = false;
bool ClockWatching = false;
std::uint32_t ClockLastReading = 0;
bool SysopInterrupt = false;
bool LastKeyLocal = false;
KeyQueue HeldLocalKeys;
KeyQueue HeldCallerKeys;
bool KeysHeldForRoom = false;
std::uint8_t VisibleCount = 0;
std::uint32_t TextsSent = 0;
std::uint8_t LastBack = kLastBackEmpty;
std::uint8_t AnsiState = kAnsiNormal;
platform::Text AnsiParams;
std::uint8_t SavedCol = 0, SavedRow = 0;
AnsiPen Pen = kDefaultPen;
std::uint8_t PenAttr = 0x07;
std::uint8_t ScrollTop = 0, ScrollBottom = 0;
bool AutoWrap = true;
SavedCursor CursorSaved = {1, 1, kDefaultPen};
std::uint8_t LineCount = 0;
bool StopDisplay = false;
bool NonStop = false;
platform::Text FirstWord;
bool ChatActive = false;
platform::Text ChatLine;

// Each item as its definition above starts it. The port is forgotten, not closed, and the
// capture file left as it is: closing them is the exit step's work.
void ResetDoorState() {
    NodeNumber = 0;
    BbsPath.len = 0;
    BbsConfig.bytes.fill(0);
    DoorInfo.bytes.fill(0);
    platform::AssignText(CaptureFile, {});
    CaptureStepAdded = false;
    DoorPortIndex = 0;
    DoorPort = nullptr;
    __builtin_memcpy(GraphicsMode, "ASC", sizeof GraphicsMode);
    CurCol = CurRow = 1;
    WindowBottom = 25;
    DoorStartTick = LastStatusTick = LastKeyTick = 0;
    TimeWarningShown = false;
    ClockWatching = false;
    ClockLastReading = 0;
    SysopInterrupt = LastKeyLocal = false;
    HeldLocalKeys.Clear();
    HeldCallerKeys.Clear();
    KeysHeldForRoom = false;
    VisibleCount = 0;
    TextsSent = 0;
    LastBack = kLastBackEmpty;
    AnsiState = kAnsiNormal;
    AnsiParams.len = 0;
    SavedCol = SavedRow = 0;
    Pen = kDefaultPen;
    PenAttr = 0x07;
    ScrollTop = ScrollBottom = 0;
    AutoWrap = true;
    CursorSaved = {1, 1, kDefaultPen};
    LineCount = 0;
    StopDisplay = NonStop = false;
    FirstWord.len = 0;
    ChatActive = false;
    ChatLine.len = 0;
}

}  // namespace door
