// The software-interrupt call of the DOS target (crt0.S): registers in, registers and
// flags out. The layout is fixed by the assembly.
#pragma once

#include <cstdint>

struct SpinIntRegs {
    std::uint16_t ax, bx, cx, dx, si, di, es, flags;
};
static_assert(sizeof(SpinIntRegs) == 16);

constexpr std::uint16_t kCarryFlag = 0x0001;
constexpr std::uint16_t kZeroFlag = 0x0040;

extern "C" void spin_int(int number, SpinIntRegs* regs);

// The PSP segment DOS passed at start-up (crt0.S stores it).
extern "C" std::uint16_t spin_psp_segment;

// Set while the critical-error handler puts the machine back: DOS is inside the call that
// failed and takes no other, so vectors are written into the vector table directly.
extern "C" bool spin_in_critical_error;

#include "platform/machine.h"

namespace platform {
// Bytes of the stack used so far at its deepest (the stack is painted at start-up).
std::uint16_t DosStackUsed();
// What vector 1Bh, 23h or 24h held before the program hooked it (the vector itself for
// any other number).
FarPtr DosSavedVector(std::uint8_t vector);
}  // namespace platform
