// The door library's global state: one instance per program, owned by the door library
// for the whole run (set up by DoorStartup).
#pragma once

#include <cstdint>

#include "door/records.h"
#include "platform/runtime.h"
#include "platform/text.h"

namespace serial {
struct PortRec;
}

namespace door {

extern std::uint8_t NodeNumber;        // 1..255, from argument 1
extern platform::Text BbsPath;         // SYSTEM, ending in a backslash
extern BbsConfigKept BbsConfig;
extern DoorInfoRecord DoorInfo;
extern platform::TextFile CaptureFile; // open while CaptureOn
extern std::uint8_t DoorPortIndex;     // ComPort - 1
extern serial::PortRec* DoorPort;      // nullptr when local or closed
extern char GraphicsMode[4];           // "ANS" or "ASC", zero-terminated
extern std::uint8_t CurCol, CurRow;    // tracked local cursor, 1-based screen row
extern std::uint8_t WindowBottom;      // last screen row of the console window
extern std::uint32_t DoorStartTick;
extern std::uint32_t LastStatusTick, LastKeyTick;
extern bool TimeWarningShown;

inline bool AnsiGraphics() {
    return GraphicsMode[0] == 'A' && GraphicsMode[1] == 'N' && GraphicsMode[2] == 'S';
}

}  // namespace door
