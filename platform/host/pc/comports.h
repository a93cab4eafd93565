// The machine's COM ports and the lines behind them (comports.cpp; InstallUarts in
// install.h puts them on the machine).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/host/pc/line.h"

namespace host {

struct MachineConfig;

// Default resources of COM1..COM8 on this machine.
struct ComResources {
    std::uint16_t base;
    std::uint8_t irq;
};
constexpr std::array<ComResources, 8> kComDefaults{{
    {0x3F8, 4},
    {0x2F8, 3},
    {0x3E8, 4},
    {0x2E8, 3},
    {0x4220, 3},
    {0x4228, 3},
    {0x5220, 3},
    {0x5228, 3},
}};

// The line behind a COM port, as the board plugs it in. `connection`: a socket or standard
// I/O, which has no modem rate of its own.
struct ComLine {
    std::unique_ptr<Line> line;
    bool connection = false;
};
// Makes the line the configuration names for COM index n (0..7), when the port's device is
// installed (a line that waits for its caller takes the call then); throws with the
// setting's name when the value is wrong. The machine's devices know no kind of line: the
// board hands them this maker (lines/kinds.h).
using ComLineMaker = std::function<ComLine(std::size_t n)>;

}  // namespace host
