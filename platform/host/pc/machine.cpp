// platform/machine.h on the emulated PC: every call is a service point of the machine.
#include "platform/machine.h"

#include <cstring>

#include "platform/host/pc/pc.h"
#include "platform/host/pc/uart.h"

namespace host {
extern void (*g_serial_entry)(int);
}

namespace platform {

std::uint8_t PortIn(std::uint16_t port) {
    host::Pc& pc = host::ThePc();
    pc.ServicePoint(false);
    return pc.In(port);
}

void PortOut(std::uint16_t port, std::uint8_t value) {
    host::Pc& pc = host::ThePc();
    pc.ServicePoint(true);
    pc.Out(port, value);
}

bool InterruptsEnabled() { return host::ThePc().InterruptFlag(); }

InterruptsOff::InterruptsOff() : was_enabled_(host::ThePc().InterruptFlag()) {
    host::ThePc().SetInterruptFlag(false);
}

InterruptsOff::~InterruptsOff() {
    if (was_enabled_) host::ThePc().SetInterruptFlag(true);
}

void EnableInterrupts() { host::ThePc().SetInterruptFlag(true); }

void WaitForInterrupt() {
    host::Pc& pc = host::ThePc();
    if (pc.InterruptFlag()) ++pc.multitasker.calls.halts;
    pc.WaitForEvent();
}

void ExpectSend(std::uint16_t base, std::uint16_t queued) {
    for (host::Uart* uart : host::ThePc().com)
        if (uart && uart->Config().base == base) uart->ExpectSend(queued);
}

FarPtr GetVector(std::uint8_t vector) {
    host::Pc& pc = host::ThePc();
    pc.ServicePoint(false);
    const std::uint8_t* p = pc.Linear(0, static_cast<std::uint16_t>(vector * 4));
    return MakeFar(static_cast<std::uint16_t>(p[2] | (p[3] << 8)),
                   static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

void SetVector(std::uint8_t vector, FarPtr handler) {
    host::Pc& pc = host::ThePc();
    pc.ServicePoint(true);
    std::uint8_t* p = pc.Linear(0, static_cast<std::uint16_t>(vector * 4));
    p[0] = static_cast<std::uint8_t>(FarOff(handler));
    p[1] = static_cast<std::uint8_t>(FarOff(handler) >> 8);
    p[2] = static_cast<std::uint8_t>(FarSeg(handler));
    p[3] = static_cast<std::uint8_t>(FarSeg(handler) >> 8);
}

std::uint8_t PeekByte(std::uint16_t seg, std::uint16_t off) {
    host::Pc& pc = host::ThePc();
    pc.ServicePoint(false);
    return *pc.Linear(seg, off);
}

std::uint16_t PeekWord(std::uint16_t seg, std::uint16_t off) {
    host::Pc& pc = host::ThePc();
    pc.ServicePoint(false);
    return static_cast<std::uint16_t>(*pc.Linear(seg, off) |
                                      (*pc.Linear(seg, static_cast<std::uint16_t>(off + 1)) << 8));
}

void PokeByte(std::uint16_t seg, std::uint16_t off, std::uint8_t value) {
    host::Pc& pc = host::ThePc();
    pc.ServicePoint(true);
    *pc.Linear(seg, off) = value;
}

void PokeWord(std::uint16_t seg, std::uint16_t off, std::uint16_t value) {
    host::Pc& pc = host::ThePc();
    pc.ServicePoint(true);
    *pc.Linear(seg, off) = static_cast<std::uint8_t>(value);
    *pc.Linear(seg, static_cast<std::uint16_t>(off + 1)) = static_cast<std::uint8_t>(value >> 8);
}

void FillWords(std::uint16_t seg, std::uint16_t to, std::uint16_t value, std::uint16_t count) {
    for (std::uint16_t i = 0; i < count; ++i)
        PokeWord(seg, static_cast<std::uint16_t>(to + 2 * i), value);
}

void PokeCells(std::uint16_t seg, std::uint16_t to, const char* chars, std::uint16_t count,
               std::uint8_t attribute) {
    for (std::uint16_t i = 0; i < count; ++i)
        PokeWord(
            seg, static_cast<std::uint16_t>(to + 2 * i),
            static_cast<std::uint16_t>((attribute << 8) | static_cast<std::uint8_t>(chars[i])));
}

void MoveWords(std::uint16_t seg, std::uint16_t to, std::uint16_t from, std::uint16_t count) {
    host::Pc& pc = host::ThePc();
    // The machine's time passes as for a read and a write of each word.
    pc.ServicePoints(2u * count);
    std::uint32_t bytes = 2u * count;
    std::uint32_t dst = (static_cast<std::uint32_t>(seg) << 4) + to;
    std::uint32_t src = (static_cast<std::uint32_t>(seg) << 4) + from;
    auto& mem = pc.Memory();
    if (to + bytes <= 0x10000u && from + bytes <= 0x10000u && dst + bytes <= mem.size() &&
        src + bytes <= mem.size() && (dst <= src || dst >= src + bytes)) {
        std::memmove(&mem[dst], &mem[src], bytes);
        return;
    }
    for (std::uint32_t i = 0; i < bytes; ++i)  // wraps within the segment and the megabyte
        *pc.Linear(seg, static_cast<std::uint16_t>(to + i)) =
            *pc.Linear(seg, static_cast<std::uint16_t>(from + i));
}

namespace {
// BIOS calls that only ask (is a key waiting, where is the cursor, which mode): a loop of
// them is a program waiting, so the machine may go idle to its next event.
bool OnlyAsks(std::uint8_t interrupt, const Regs& regs) {
    switch (interrupt) {
        case 0x10:
            return regs.ah() == 0x03 || regs.ah() == 0x0F;
        case 0x16:
            return regs.ah() == 0x01 || regs.ah() == 0x02 || regs.ah() == 0x11 || regs.ah() == 0x12;
        case 0x14:
            return true;  // the FOSSIL tells the machine itself when a call changed anything
        case 0x15:        // DESQview's release of the time slice
            return regs.ax == 0x1000;
        case 0x2F:  // the multitasker's checks and release
            return regs.ah() == 0x16;
        case 0x21:  // the check for DESQview
            return regs.ah() == 0x2B;
        case 0x28:  // DOS idle
            return true;
        default:
            return false;
    }
}
}  // namespace

void BiosCall(std::uint8_t interrupt, Regs& regs) {
    host::Pc& pc = host::ThePc();
    pc.ServicePoint(!OnlyAsks(interrupt, regs));
    pc.CallBios(interrupt, regs);
}

namespace {
// Where a buffer of the program's passes through the machine's memory for a BIOS call:
// 64 KiB of conventional memory below the video area that nothing else on the emulated PC
// uses (the program's own memory is the host's).
constexpr std::uint16_t kScratchSeg = 0x9000;
}  // namespace

void BiosCallBuffer(std::uint8_t interrupt, Regs& regs, void* buffer, std::uint16_t size,
                    BufferWay way) {
    host::Pc& pc = host::ThePc();
    std::uint8_t* scratch = pc.Linear(kScratchSeg, 0);
    if (way == BufferWay::kToBios) std::memcpy(scratch, buffer, size);
    regs.es = kScratchSeg;
    regs.di = 0;
    BiosCall(interrupt, regs);
    if (way == BufferWay::kFromBios) std::memcpy(buffer, scratch, size);
}

FarPtr IsrEntry(int entry) {
    host::g_serial_entry = &serial::PortInterrupt;
    return MakeFar(host::Pc::kHostHandlerSeg, static_cast<std::uint16_t>(entry));
}

}  // namespace platform
