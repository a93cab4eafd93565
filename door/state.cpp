#include "door/state.h"

namespace door {

std::uint8_t NodeNumber = 0;
platform::Text BbsPath;
BbsConfigKept BbsConfig;
DoorInfoRecord DoorInfo;
platform::TextFile CaptureFile;
std::uint8_t DoorPortIndex = 0;
serial::PortRec* DoorPort = nullptr;
char GraphicsMode[4] = "ASC";
std::uint8_t CurCol = 1, CurRow = 1;
std::uint8_t WindowBottom = 25;
std::uint32_t DoorStartTick = 0;
std::uint32_t LastStatusTick = 0, LastKeyTick = 0;
bool TimeWarningShown = false;

}  // namespace door
