#include "tests/fuzz/fuzz_machine.h"

#include <filesystem>

#include "door/ansi.h"
#include "door/display.h"
#include "door/output.h"
#include "door/state.h"
#include "platform/host/board.h"
#include "platform/host/pc/config.h"
#include "platform/host/pc/pc.h"
#include "platform/runtime.h"
#include "video/screen.h"

namespace fuzz {

namespace {
constexpr std::uint8_t kMark = 0xA5;
constexpr std::uint32_t kScreenBytes = 4000;
constexpr std::uint32_t kMarked = 4096;  // bytes after the screen and before it
}  // namespace

void StartMachine() {
    static bool started = false;
    if (started) return;
    started = true;
    host::MachineConfig settings;
    auto dir = std::filesystem::temp_directory_path() / "spin-fuzz";
    std::filesystem::create_directories(dir);
    settings.drives['C'] = dir.string();
    settings.virtual_clock = true;
    settings.ticks = 0;
    host::SetUpPc(settings);
    platform::RuntimeInit();
    video::DetectScreen();
}

void StartDoor(bool ansi, bool status_line, std::uint8_t col, std::uint8_t row) {
    door::ResetDoorState();
    door::DoorInfo.SetFlag(door::info::kLocalMode, true);
    door::DoorInfo.SetFlag(door::info::kStatusLineOn, status_line);
    door::DoorInfo.SetInt32(door::info::kSecondsAllowed, 3600);
    if (ansi) __builtin_memcpy(door::GraphicsMode, "ANS", 4);
    platform::SetTextAttr(0x07);
    platform::Window(1, status_line ? 3 : 1, 80, 25);
    door::CurCol = static_cast<std::uint8_t>(1 + col % 80);
    door::CurRow = static_cast<std::uint8_t>((status_line ? 3 : 1) + row % (status_line ? 23 : 25));
    platform::GotoXY(door::CurCol, static_cast<std::uint8_t>(door::CurRow - (status_line ? 2 : 0)));
}

void MarkOutsideScreen() {
    auto& pc = host::ThePc();
    for (std::uint32_t i = 0; i < kMarked; ++i) {
        *pc.Linear(video::ScreenSegment, static_cast<std::uint16_t>(kScreenBytes + i)) = kMark;
        *pc.Linear(static_cast<std::uint16_t>(video::ScreenSegment - kMarked / 16),
                   static_cast<std::uint16_t>(i)) = kMark;
    }
}

bool OutsideScreenUntouched() {
    auto& pc = host::ThePc();
    for (std::uint32_t i = 0; i < kMarked; ++i) {
        if (*pc.Linear(video::ScreenSegment, static_cast<std::uint16_t>(kScreenBytes + i)) != kMark)
            return false;
        if (*pc.Linear(static_cast<std::uint16_t>(video::ScreenSegment - kMarked / 16),
                       static_cast<std::uint16_t>(i)) != kMark)
            return false;
    }
    return true;
}

}  // namespace fuzz
