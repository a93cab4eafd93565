// The PC underneath the core: I/O ports, the interrupt flag, interrupt vectors, far memory,
// BIOS calls and the serial interrupt entries. On DOS these are the real machine
// (platform/dos); on the host they are the emulated PC (platform/host).
#pragma once

#include <cstdint>

namespace platform {

// 8-bit I/O ports.
std::uint8_t PortIn(std::uint16_t port);
void PortOut(std::uint16_t port, std::uint8_t value);

// Interrupt flag. The flag is the only lock between the foreground and the UART's
// interrupt handler, so a stretch that must not be interrupted holds it off with this
// scope object; leaving the scope restores the flag as it was (nested scopes stay off).
bool InterruptsEnabled();
class InterruptsOff {
public:
    InterruptsOff();
    ~InterruptsOff();
    InterruptsOff(const InterruptsOff&) = delete;
    InterruptsOff& operator=(const InterruptsOff&) = delete;

private:
    bool was_enabled_;
};
// Enables the interrupt flag (sti), used only by start-up code.
void EnableInterrupts();
// A waiting loop has nothing to do until an interrupt: the processor halts until the next
// one (the timer tick comes at least every 55 ms). With the flag off it returns at once.
void WaitForInterrupt();

// A waiting loop waits for the UART at `base` to send the `queued` bytes its driver still
// holds for it (a drain): on the host, the machine's host, sleeping while the interrupt
// handler sends them, wakes when they have gone, so the last of them reach the caller at
// once. Nothing on DOS.
void ExpectSend(std::uint16_t base, std::uint16_t queued);

// The caller's line holds the UART's transmitter while its far side cannot take more (a
// host's line over a socket, a pseudo-terminal or a serial device, as a modem holds CTS):
// a wait for room on it lasts while the caller is there, and no byte is dropped. False on
// DOS and on a recorded line, where a wait for room ends after its time and a byte that
// still finds none is lost. The machine sets it before the program runs.
extern bool g_line_holds_transmitter;

// A real-mode far pointer: segment in the high 16 bits, offset in the low 16 bits.
using FarPtr = std::uint32_t;
constexpr FarPtr MakeFar(std::uint16_t seg, std::uint16_t off) {
    return (static_cast<FarPtr>(seg) << 16) | off;
}
constexpr std::uint16_t FarSeg(FarPtr p) { return static_cast<std::uint16_t>(p >> 16); }
constexpr std::uint16_t FarOff(FarPtr p) { return static_cast<std::uint16_t>(p); }

// Interrupt vector table (DOS functions 35h and 25h on DOS).
FarPtr GetVector(std::uint8_t vector);
void SetVector(std::uint8_t vector, FarPtr handler);

// Far memory: video memory at B000h/B800h, the BIOS data area at 0040h, the ROM at F000h.
std::uint8_t PeekByte(std::uint16_t seg, std::uint16_t off);
std::uint16_t PeekWord(std::uint16_t seg, std::uint16_t off);
void PokeByte(std::uint16_t seg, std::uint16_t off, std::uint8_t value);
void PokeWord(std::uint16_t seg, std::uint16_t off, std::uint16_t value);
// Copies `count` words within one segment, from offset `from` to offset `to`, the lowest
// address first (a move to a lower offset, as a scroll up, may overlap).
void MoveWords(std::uint16_t seg, std::uint16_t to, std::uint16_t from, std::uint16_t count);
// Stores `value` into `count` words from offset `to` of a segment (a row of blank cells).
void FillWords(std::uint16_t seg, std::uint16_t to, std::uint16_t value, std::uint16_t count);
// Stores `count` text cells from offset `to` of a segment: each of the characters with the
// attribute byte after it.
void PokeCells(std::uint16_t seg, std::uint16_t to, const char* chars, std::uint16_t count,
               std::uint8_t attribute);

// BIOS data area addresses the core reads.
constexpr std::uint16_t kBiosDataSeg = 0x0040;
constexpr std::uint16_t kBiosTickOff = 0x006C;      // 32-bit tick count
constexpr std::uint16_t kBiosMidnightOff = 0x0070;  // set when the count passed midnight
constexpr std::uint32_t kTicksPerDay = 1573040;     // the count resets here at midnight
// Kept by the video BIOS.
constexpr std::uint16_t kBdaEquipment = 0x0010;
constexpr std::uint16_t kBdaVideoMode = 0x0049;
constexpr std::uint16_t kBdaColumns = 0x004A;
constexpr std::uint16_t kBdaPageSize = 0x004C;
constexpr std::uint16_t kBdaPageStart = 0x004E;
constexpr std::uint16_t kBdaCursorPos = 0x0050;    // 8 pages: column, row
constexpr std::uint16_t kBdaCursorShape = 0x0060;  // end line, start line
constexpr std::uint16_t kBdaActivePage = 0x0062;
constexpr std::uint16_t kBdaCrtcBase = 0x0063;
constexpr std::uint16_t kBdaModeControl = 0x0065;
constexpr std::uint16_t kBdaRowsMinus1 = 0x0084;
constexpr std::uint16_t kBdaCharHeight = 0x0085;
constexpr std::uint16_t kBdaEgaInfo = 0x0087;

// Text-mode video memory: monochrome (mode 7) and colour.
constexpr std::uint16_t kMonoTextSeg = 0xB000;
constexpr std::uint16_t kColourTextSeg = 0xB800;

// Reads the 32-bit BIOS tick count as one consistent value: the timer interrupt may
// carry into the high word between two 16-bit reads, so both halves are taken with
// interrupts held off.
std::uint32_t BiosTicks();

// Registers of a BIOS interrupt call.
struct Regs {
    std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, es = 0;
    bool carry = false;
    // Zero flag after the call: int 16h functions 01h and 11h set it when no key waits.
    bool zero = false;

    std::uint8_t ah() const { return static_cast<std::uint8_t>(ax >> 8); }
    std::uint8_t al() const { return static_cast<std::uint8_t>(ax); }
    std::uint8_t bh() const { return static_cast<std::uint8_t>(bx >> 8); }
    std::uint8_t bl() const { return static_cast<std::uint8_t>(bx); }
    std::uint8_t ch() const { return static_cast<std::uint8_t>(cx >> 8); }
    std::uint8_t cl() const { return static_cast<std::uint8_t>(cx); }
    std::uint8_t dh() const { return static_cast<std::uint8_t>(dx >> 8); }
    std::uint8_t dl() const { return static_cast<std::uint8_t>(dx); }
    static std::uint16_t Pair(std::uint8_t hi, std::uint8_t lo) {
        return static_cast<std::uint16_t>((hi << 8) | lo);
    }
};
// int 10h (video), 14h (a FOSSIL serial driver), 15h (system configuration), 16h (keyboard).
void BiosCall(std::uint8_t interrupt, Regs& regs);
// A BIOS call that takes a buffer of the program's in ES:DI (the FOSSIL's block read and
// write and its driver information). On DOS ES:DI is the buffer itself; on the host the
// program's memory is not the machine's, so the bytes pass through a scratch area of the
// machine's memory: copied there before the call (kToBios) or back after it (kFromBios).
enum class BufferWay : std::uint8_t { kToBios, kFromBios };
void BiosCallBuffer(std::uint8_t interrupt, Regs& regs, void* buffer, std::uint16_t size,
                    BufferWay way);

// The four interrupt entries of the serial library's handler. Entry j (0..3) saves the
// machine state, calls serial::PortInterrupt(j) and returns from the interrupt; IsrEntry
// gives its address for SetVector.
constexpr int kIsrEntries = 4;
FarPtr IsrEntry(int entry);

}  // namespace platform

namespace serial {
// Defined by the serial library; called by the interrupt entries with interrupts off.
void PortInterrupt(int entry);
}  // namespace serial
