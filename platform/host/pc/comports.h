// The machine's COM ports and the lines behind them (comports.cpp; InstallUarts in
// install.h puts them on the machine).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/host/lines/line.h"

namespace host {

struct Settings;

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

// The line PC_COMn names for COM index n (0..7), with its caller script and character
// set; throws with the setting's name when the value is wrong.
std::unique_ptr<Line> MakeComLine(const Settings& settings, std::size_t n);

}  // namespace host
