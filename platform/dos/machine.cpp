// The real machine under the core: port I/O, the interrupt flag, vectors, far memory and
// BIOS calls, in 16-bit real mode (DS = SS = ES = the data segment).
#include "platform/machine.h"

#include "platform/dos/intcall.h"

extern "C" {
void spin_isr_entry0();
void spin_isr_entry1();
void spin_isr_entry2();
void spin_isr_entry3();
}

namespace platform {

namespace {

constexpr std::uint32_t kInterruptFlag = 0x200;

std::uint32_t Flags() {
    std::uint32_t flags;
    asm volatile("pushfl\n\tpopl %0" : "=r"(flags));
    return flags;
}

std::uint16_t CodeSegment() {
    std::uint16_t cs;
    asm volatile("movw %%cs, %0" : "=r"(cs));
    return cs;
}

}  // namespace

std::uint8_t PortIn(std::uint16_t port) {
    std::uint8_t v;
    asm volatile("inb %1, %0" : "=a"(v) : "Nd"(port));
    return v;
}

void PortOut(std::uint16_t port, std::uint8_t value) {
    asm volatile("outb %0, %1" : : "a"(value), "Nd"(port));
}

bool InterruptsEnabled() { return (Flags() & kInterruptFlag) != 0; }

// The processor halts until the handler's next interrupt whatever the driver holds.
void ExpectSend(std::uint16_t, std::uint16_t) {}

void WaitForInterrupt() {
    if (InterruptsEnabled()) asm volatile("hlt" ::: "memory");
}

InterruptsOff::InterruptsOff() : was_enabled_(InterruptsEnabled()) {
    asm volatile("cli" ::: "memory");
}

InterruptsOff::~InterruptsOff() {
    if (was_enabled_) asm volatile("sti" ::: "memory");
}

void EnableInterrupts() { asm volatile("sti" ::: "memory"); }

FarPtr GetVector(std::uint8_t vector) {
    SpinIntRegs r{};
    r.ax = static_cast<std::uint16_t>(0x3500 | vector);
    spin_int(0x21, &r);
    return MakeFar(r.es, r.bx);
}

void SetVector(std::uint8_t vector, FarPtr handler) {
    if (spin_in_critical_error) {
        // Offset and segment as one 32-bit store, with interrupts held off.
        auto at = static_cast<std::uint32_t>(vector * 4u);
        asm volatile("pushfw\n\tcli\n\tmovw %w2, %%fs\n\tmovl %0, %%fs:(%1)\n\tpopfw"
                     :
                     : "r"(handler), "r"(at), "r"(0)
                     : "memory");
        return;
    }
    // Function 25h takes the handler in DS:DX; DS is ours again right after the call.
    std::uint16_t ax = static_cast<std::uint16_t>(0x2500 | vector);
    asm volatile(
        "pushw %%ds\n\t"
        "movw %w2, %%ds\n\t"
        "int $0x21\n\t"
        "popw %%ds"
        : "+a"(ax)
        : "d"(FarOff(handler)), "r"(FarSeg(handler))
        : "memory", "cc");
}

// Far memory through FS, which the compiler never uses: ES must keep the data segment.
std::uint8_t PeekByte(std::uint16_t seg, std::uint16_t off) {
    std::uint8_t v;
    asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%2), %0"
                 : "=q"(v)
                 : "r"(seg), "r"(static_cast<std::uint32_t>(off))
                 : "memory");
    return v;
}

std::uint16_t PeekWord(std::uint16_t seg, std::uint16_t off) {
    std::uint16_t v;
    asm volatile("movw %w1, %%fs\n\tmovw %%fs:(%2), %0"
                 : "=r"(v)
                 : "r"(seg), "r"(static_cast<std::uint32_t>(off))
                 : "memory");
    return v;
}

void PokeByte(std::uint16_t seg, std::uint16_t off, std::uint8_t value) {
    asm volatile("movw %w0, %%fs\n\tmovb %2, %%fs:(%1)"
                 :
                 : "r"(seg), "r"(static_cast<std::uint32_t>(off)), "q"(value)
                 : "memory");
}

void PokeWord(std::uint16_t seg, std::uint16_t off, std::uint16_t value) {
    asm volatile("movw %w0, %%fs\n\tmovw %2, %%fs:(%1)"
                 :
                 : "r"(seg), "r"(static_cast<std::uint32_t>(off)), "r"(value)
                 : "memory");
}

void MoveWords(std::uint16_t seg, std::uint16_t to, std::uint16_t from, std::uint16_t count) {
    // One string move with DS and ES on the segment: a scroll of the screen is one
    // instruction rather than a loop of far loads and stores.
    std::uint32_t si = from, di = to, cx = count;
    asm volatile(
        "pushw %%ds\n\t"
        "pushw %%es\n\t"
        "movw %w3, %%ds\n\t"
        "movw %w3, %%es\n\t"
        "cld\n\t"
        "shrl $1, %%ecx\n\t"  // two words at a time, an odd one first
        "jnc 1f\n\t"
        "movsw\n"
        "1:\n\t"
        "rep movsl\n\t"
        "popw %%es\n\t"
        "popw %%ds"
        : "+S"(si), "+D"(di), "+c"(cx)
        : "r"(static_cast<std::uint32_t>(seg))
        : "memory");
}

void FillWords(std::uint16_t seg, std::uint16_t to, std::uint16_t value, std::uint16_t count) {
    std::uint32_t di = to, cx = count;
    asm volatile(
        "pushw %%es\n\t"
        "movw %w2, %%es\n\t"
        "cld\n\t"
        "rep stosw\n\t"
        "popw %%es"
        : "+D"(di), "+c"(cx)
        : "r"(static_cast<std::uint32_t>(seg)), "a"(static_cast<std::uint32_t>(value))
        : "memory");
}

void PokeCells(std::uint16_t seg, std::uint16_t to, const char* chars, std::uint16_t count,
               std::uint8_t attribute) {
    if (count == 0) return;
    std::uint32_t di = to, cx = count;
    auto si = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(chars));
    asm volatile(
        "pushw %%es\n\t"
        "movw %w3, %%es\n\t"
        "cld\n"
        "1:\n\t"
        "lodsb\n\t"
        "stosw\n\t"
        "loop 1b\n\t"
        "popw %%es"
        : "+S"(si), "+D"(di), "+c"(cx)
        : "r"(static_cast<std::uint32_t>(seg)), "a"(static_cast<std::uint32_t>(attribute << 8))
        : "memory");
}

void BiosCall(std::uint8_t interrupt, Regs& regs) {
    SpinIntRegs r{regs.ax, regs.bx, regs.cx, regs.dx, regs.si, regs.di, regs.es, 0};
    spin_int(interrupt, &r);
    regs.ax = r.ax;
    regs.bx = r.bx;
    regs.cx = r.cx;
    regs.dx = r.dx;
    regs.si = r.si;
    regs.di = r.di;
    regs.es = r.es;
    regs.carry = (r.flags & kCarryFlag) != 0;
    regs.zero = (r.flags & kZeroFlag) != 0;
}

void BiosCallBuffer(std::uint8_t interrupt, Regs& regs, void* buffer, std::uint16_t, BufferWay) {
    // Small model: the buffer lies in the data segment, at its pointer's offset.
    std::uint16_t ds;
    asm volatile("movw %%ds, %0" : "=r"(ds));
    regs.es = ds;
    regs.di = static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(buffer));
    BiosCall(interrupt, regs);
}

FarPtr IsrEntry(int entry) {
    void (*const entries[kIsrEntries])() = {spin_isr_entry0, spin_isr_entry1, spin_isr_entry2,
                                            spin_isr_entry3};
    if (entry < 0 || entry >= kIsrEntries) return 0;
    return MakeFar(CodeSegment(),
                   static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(entries[entry])));
}

}  // namespace platform
