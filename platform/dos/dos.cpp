// DOS services through int 21h, and the program's start: the command tail copied out of
// the PSP, the environment found where DOS keeps it, the heap over the rest of the data
// segment, the static constructors, then the portable runtime.
#include "platform/dos.h"

#include "platform/dos/intcall.h"
#include "platform/machine.h"
#include "platform/runtime.h"

extern "C" {
std::uint16_t spin_psp_segment;
bool spin_in_critical_error;
// Linker script symbols: only their addresses mean something.
extern char __stack_bottom[], __stack_top[], __heap_start[];
extern char spin_isr_stack_bottom[], spin_isr_stack_top[];
extern void (*__init_array_start[])();
extern void (*__init_array_end[])();
[[noreturn]] void spin_dos_start();
void spin_critical_abort();
void spin_break_handler();
void spin_critical_handler();
}

namespace platform {

namespace {

constexpr std::uint16_t kPspTopOfMemory = 0x02;
constexpr std::uint16_t kPspEnvironment = 0x2C;
constexpr std::uint16_t kPspTail = 0x80;
// The environment DOS passes is at most 32 KiB; it is read where it lies, never copied.
constexpr std::uint16_t kEnvMax = 0x8000;
// The stacks are painted at start-up so their deepest use can be read back.
constexpr std::uint8_t kStackPaint = 0x5A;

char g_tail[128];
std::uint16_t g_tail_len;
std::uint16_t g_env_segment;  // 0: the program has no environment
HeapArea g_heap;

std::uint16_t DataSegment() {
    std::uint16_t ds;
    asm volatile("movw %%ds, %0" : "=r"(ds));
    return ds;
}

std::uint16_t Near(const void* p) {
    return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(p));
}

SpinIntRegs Call(std::uint16_t ax) {
    SpinIntRegs r{};
    r.ax = ax;
    r.es = DataSegment();
    return r;
}

// Runs int 21h; the DOS error number when the carry flag is set, else 0.
std::uint16_t Dos(SpinIntRegs& r) {
    spin_int(0x21, &r);
    return (r.flags & kCarryFlag) ? r.ax : 0;
}

void CopyTail(std::uint16_t psp) {
    std::uint8_t len = PeekByte(psp, kPspTail);
    if (len > 126) len = 126;
    std::uint16_t n = 0;
    for (; n < len; ++n) {
        char c = static_cast<char>(PeekByte(psp, static_cast<std::uint16_t>(kPspTail + 1 + n)));
        if (c == '\r') break;
        g_tail[n] = c;
    }
    g_tail_len = n;
}

void SetUpHeap(std::uint16_t psp) {
    // DOS gave the program memory up to the segment in PSP:02; the heap ends there or at
    // the end of the data segment, whichever comes first.
    std::uint16_t top = static_cast<std::uint16_t>(PeekByte(psp, kPspTopOfMemory) |
                                                   (PeekByte(psp, kPspTopOfMemory + 1) << 8));
    std::uint32_t paras = top > DataSegment() ? top - DataSegment() : 0;
    std::uint32_t end = paras >= 0x1000 ? 0xFFF0 : paras * 16;
    std::uint32_t start = reinterpret_cast<std::uintptr_t>(__heap_start);
    g_heap.base = __heap_start;
    g_heap.size = end > start ? end - start : 0;
}

// The vectors the program holds for as long as it runs: Ctrl-Break, Ctrl-C, critical
// error (crt0.S). DOS puts 23h and 24h back from the PSP when a program ends, but not 1Bh,
// so every end (DosTerminate) puts all three back itself.
struct Hook {
    std::uint8_t vector;
    void (*handler)();
};
constexpr Hook kHooks[] = {
    {0x1B, spin_break_handler}, {0x23, spin_break_handler}, {0x24, spin_critical_handler}};
FarPtr g_saved_vectors[3];

void HookVectors() {
    std::uint16_t cs;
    asm volatile("movw %%cs, %0" : "=r"(cs));
    for (int i = 0; i < 3; ++i) {
        g_saved_vectors[i] = GetVector(kHooks[i].vector);
        auto off = static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(kHooks[i].handler));
        SetVector(kHooks[i].vector, MakeFar(cs, off));
    }
}

void UnhookVectors() {
    for (int i = 0; i < 3; ++i) SetVector(kHooks[i].vector, g_saved_vectors[i]);
}

void PaintStacks() {
    char* limit = static_cast<char*>(__builtin_frame_address(0)) - 64;
    for (char* p = __stack_bottom; p < limit; ++p) *p = static_cast<char>(kStackPaint);
    for (char* p = spin_isr_stack_bottom; p < spin_isr_stack_top; ++p) {
        *p = static_cast<char>(kStackPaint);
    }
}

}  // namespace

std::uint16_t DosOpen(const char* path, std::uint8_t mode, DosHandle& handle) {
    SpinIntRegs r = Call(static_cast<std::uint16_t>(0x3D00 | mode));
    r.dx = Near(path);
    std::uint16_t err = Dos(r);
    if (err == 0) handle = r.ax;
    return err;
}

std::uint16_t DosCreate(const char* path, std::uint16_t attributes, DosHandle& handle) {
    SpinIntRegs r = Call(0x3C00);
    r.cx = attributes;
    r.dx = Near(path);
    std::uint16_t err = Dos(r);
    if (err == 0) handle = r.ax;
    return err;
}

namespace {
// Read (3Fh) and write (40h) take the same registers: BX handle, CX count, DS:DX buffer;
// AX comes back with the bytes moved.
std::uint16_t Transfer(std::uint16_t function, DosHandle handle, const void* buffer,
                       std::uint16_t count, std::uint16_t& done) {
    SpinIntRegs r = Call(function);
    r.bx = handle;
    r.cx = count;
    r.dx = Near(buffer);
    std::uint16_t err = Dos(r);
    done = err == 0 ? r.ax : 0;
    return err;
}
}  // namespace

std::uint16_t DosRead(DosHandle handle, void* buffer, std::uint16_t count, std::uint16_t& done) {
    return Transfer(0x3F00, handle, buffer, count, done);
}

std::uint16_t DosWrite(DosHandle handle, const void* buffer, std::uint16_t count,
                       std::uint16_t& done) {
    return Transfer(0x4000, handle, buffer, count, done);
}

std::uint16_t DosSeek(DosHandle handle, std::int32_t offset, SeekFrom from,
                      std::uint32_t& position) {
    SpinIntRegs r = Call(static_cast<std::uint16_t>(0x4200 | static_cast<std::uint8_t>(from)));
    auto u = static_cast<std::uint32_t>(offset);
    r.bx = handle;
    r.cx = static_cast<std::uint16_t>(u >> 16);
    r.dx = static_cast<std::uint16_t>(u);
    std::uint16_t err = Dos(r);
    if (err == 0) position = (static_cast<std::uint32_t>(r.dx) << 16) | r.ax;
    return err;
}

std::uint16_t DosClose(DosHandle handle) {
    SpinIntRegs r = Call(0x3E00);
    r.bx = handle;
    return Dos(r);
}

std::uint16_t DosDelete(const char* path) {
    SpinIntRegs r = Call(0x4100);
    r.dx = Near(path);
    return Dos(r);
}

std::uint16_t DosGetAttributes(const char* path, std::uint16_t& attributes) {
    SpinIntRegs r = Call(0x4300);
    r.dx = Near(path);
    std::uint16_t err = Dos(r);
    if (err == 0) attributes = r.cx;
    return err;
}

DosTime DosGetTime() {
    SpinIntRegs r = Call(0x2C00);
    spin_int(0x21, &r);
    return DosTime{static_cast<std::uint8_t>(r.cx >> 8), static_cast<std::uint8_t>(r.cx),
                   static_cast<std::uint8_t>(r.dx >> 8), static_cast<std::uint8_t>(r.dx)};
}

std::string_view DosCommandTail() { return std::string_view(g_tail, g_tail_len); }

char DosEnvironmentAt(std::uint16_t offset) {
    if (g_env_segment == 0 || offset >= kEnvMax) return '\0';
    return static_cast<char>(PeekByte(g_env_segment, offset));
}

HeapArea DosHeapArea() { return g_heap; }

[[noreturn]] void DosTerminate(std::uint8_t exit_code) {
    UnhookVectors();
    SpinIntRegs r = Call(static_cast<std::uint16_t>(0x4C00 | exit_code));
    spin_int(0x21, &r);
    for (;;) asm volatile("hlt");
}

FarPtr DosSavedVector(std::uint8_t vector) {
    for (int i = 0; i < 3; ++i)
        if (kHooks[i].vector == vector) return g_saved_vectors[i];
    return GetVector(vector);
}

std::uint16_t DosStackUsed() {
    const char* p = __stack_bottom;
    while (p < __stack_top && static_cast<std::uint8_t>(*p) == kStackPaint) ++p;
    return static_cast<std::uint16_t>(__stack_top - p);
}

}  // namespace platform

// A critical error that DOS lets end only by Abort (or Retry): DOS then ends the program
// through its PSP, past Halt, so the machine is put back first (crt0.S calls this on the
// program's stack, interrupts on): the exit steps close the ports, with their vectors,
// masks and UARTs, and the program's own vectors go back.
extern "C" void spin_critical_abort() {
    using namespace platform;
    spin_in_critical_error = true;
    RunExitSteps();
    UnhookVectors();
    spin_in_critical_error = false;
}

extern "C" [[noreturn]] void spin_dos_start() {
    using namespace platform;
    PaintStacks();
    CopyTail(spin_psp_segment);
    g_env_segment = PeekWord(spin_psp_segment, kPspEnvironment);
    SetUpHeap(spin_psp_segment);
    HookVectors();
    for (auto** f = __init_array_start; f < __init_array_end; ++f) (**f)();
    RuntimeStart();
}
