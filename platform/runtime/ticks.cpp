#include "platform/machine.h"

namespace platform {

std::uint32_t BiosTicks() {
    InterruptsOff hold;
    std::uint16_t low = PeekWord(kBiosDataSeg, kBiosTickOff);
    std::uint16_t high = PeekWord(kBiosDataSeg, kBiosTickOff + 2);
    return (static_cast<std::uint32_t>(high) << 16) | low;
}

}  // namespace platform
