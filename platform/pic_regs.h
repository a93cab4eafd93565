// The two cascaded 8259 interrupt controllers of an AT: ports and commands the serial
// driver uses, and the host's model implements.
#pragma once

#include <cstdint>

namespace pic {

constexpr std::uint16_t kMasterCommand = 0x20;
constexpr std::uint16_t kMasterMask = 0x21;
constexpr std::uint16_t kSlaveCommand = 0xA0;
constexpr std::uint16_t kSlaveMask = 0xA1;
constexpr std::uint8_t kNonSpecificEoi = 0x20;
constexpr std::uint8_t kCascadeIrq = 2;  // the slave's output enters master IRQ 2
constexpr std::uint8_t kMasterVectorBase = 0x08;
constexpr std::uint8_t kSlaveVectorBase = 0x70;

}  // namespace pic
