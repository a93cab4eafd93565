// The local ANSI interpreter over arbitrary bytes: its state and parameters stay in range,
// the console cursor stays in the window, and nothing is written outside the screen.
#include <cstddef>
#include <cstdint>

#include "door/ansi.h"
#include "door/state.h"
#include "platform/runtime.h"
#include "tests/fuzz/fuzz_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    fuzz::StartMachine();
    fuzz::StartDoor(true, data[0] & 1, 0, 0);
    door::BbsConfig.SetFlag(door::cfg::kNoLocalAnsiColor, data[0] & 2);
    fuzz::MarkOutsideScreen();
    const platform::ConsoleWindow w = platform::CurrentWindow();
    for (std::size_t i = 1; i < size; ++i) {
        door::AnsiChar(static_cast<char>(data[i]));
        if (door::AnsiState > door::kAnsiPrivate) __builtin_trap();
        if (platform::WhereX() < 1 || platform::WhereX() > w.right - w.left + 1 ||
            platform::WhereY() < 1 || platform::WhereY() > w.bottom - w.top + 1)
            __builtin_trap();
    }
    if (!fuzz::OutsideScreenUntouched()) __builtin_trap();
    return 0;
}
