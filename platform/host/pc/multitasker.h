// The multitasking host the emulated PC pretends to run its DOS under (PC_MULTITASKER):
// the installation checks it answers, the calls that give a time slice back, and how many
// of those a program made. Each such call is idle time: the machine sleeps to its next
// event, as it does for a program that only polls.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/machine.h"

namespace host {

class Pc;

enum class MultitaskerKind : std::uint8_t {
    kNone,        // bare DOS
    kWindows,     // Windows 3.1 in enhanced mode: int 2Fh 1600h and 1680h
    kWindows386,  // Windows/386 2.x: int 2Fh 1600h only, no release call
    kDesqview,    // DESQview 2.52: int 21h 2B01h 'DESQ' and int 15h 1000h
};

// The calls of the three kinds a program made, answered or not, and its halts.
struct SliceCalls {
    std::uint64_t multiplex = 0;  // int 2Fh AX=1680h
    std::uint64_t desqview = 0;   // int 15h AX=1000h
    std::uint64_t dos_idle = 0;   // int 28h
    std::uint64_t halts = 0;      // hlt with interrupts enabled: asleep until the next one
};

struct Multitasker {
    MultitaskerKind kind = MultitaskerKind::kNone;
    SliceCalls calls;
};

// none, windows, windows386, desqview (any case); false for another name.
bool ParseMultitasker(std::string_view name, MultitaskerKind& kind);
std::string MultitaskerNames();

// Answers a BIOS or DOS call that belongs to the multitasker or to the checks for one
// (int 2Fh 16xxh, int 15h 1000h, int 21h 2Bh, int 28h); false leaves the call to the
// machine's BIOS.
bool AnswerMultitasker(Pc& pc, std::uint8_t interrupt, platform::Regs& regs);

}  // namespace host
