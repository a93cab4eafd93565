// BREAKS file [abort]: what a sysop's Ctrl-Break, a Ctrl-C and a critical error do to a
// program of this platform. It raises int 1Bh and int 23h as the BIOS and DOS would, notes
// that it is still running after each, then raises int 24h as DOS would with three sets of
// allowed answers and notes each answer: Fail where it is allowed (3), else Ignore (0).
// It writes "break=1 ctrlc=1 critical=3,0,0" to the file and ends through the run-time
// error path with DOS's "fail on int 24h" number, 83, as a program whose DOS call failed
// there would.
//
// With "abort" it then changes the machine as a door does (the COM1 vector hooked and
// IRQ 4 masked, with an exit step that puts both back) and raises a critical error that
// allows only Retry: the handler must put the machine back and answer Abort, after which
// the program ends as DOS ends it then, through int 21h function 4Ch without its exit
// steps: exit code 2 after Abort, 1 after any other answer.
#include "platform/dos/intcall.h"
#include "platform/machine.h"
#include "platform/pic_regs.h"
#include "platform/runtime.h"

extern "C" void spin_break_handler();

namespace platform {

namespace {

constexpr std::uint8_t kComVector = 0x0C;
constexpr std::uint8_t kIrq4 = 0x10;
FarPtr g_old_vector;
std::uint8_t g_old_mask;

// AH: the allowed answers (bit 3 Fail, 4 Retry, 5 Ignore); AL: drive A:; DI: error 2
// (drive not ready). Returns the handler's answer in AL.
std::uint8_t CriticalError(std::uint8_t allowed) {
    auto ax = static_cast<std::uint16_t>(allowed << 8);
    asm volatile("pushl %%ebp\n\tint $0x24\n\tpopl %%ebp"
                 : "+a"(ax)
                 : "D"(2)
                 : "memory", "cc", "bx", "cx", "dx", "si");
    return static_cast<std::uint8_t>(ax);
}

void PutMachineBack() {
    SetVector(kComVector, g_old_vector);
    PortOut(pic::kMasterMask, g_old_mask);
}

}  // namespace

void ProgramMain() {
    int after_break = 0, after_ctrl_c = 0;
    asm volatile("int $0x1b" ::: "memory", "cc");
    after_break = 1;
    asm volatile("int $0x23" ::: "memory", "cc");
    after_ctrl_c = 1;
    std::uint8_t every = CriticalError(0x38);        // Fail, Retry and Ignore allowed
    std::uint8_t no_fail = CriticalError(0x30);      // Retry and Ignore
    std::uint8_t ignore_only = CriticalError(0x20);  // Ignore alone
    RecordFile f;
    AssignFile(f, ParamStr(1));
    RewriteFile(f);
    Text line = Text("break=");
    line += static_cast<char>('0' + after_break);
    line += " ctrlc=";
    line += static_cast<char>('0' + after_ctrl_c);
    line += " critical=";
    const std::uint8_t answers[] = {every, no_fail, ignore_only};
    for (int i = 0; i < 3; ++i) {
        if (i > 0) line += ',';
        line += static_cast<char>('0' + answers[i]);
    }
    line += "\r\n";
    WriteBlock(f, line.ch, line.len);
    CloseFile(f);
    if (ParamStr(2) != "abort") RunError(83);

    std::uint16_t cs;
    asm volatile("movw %%cs, %0" : "=r"(cs));
    g_old_vector = GetVector(kComVector);
    g_old_mask = PortIn(pic::kMasterMask);
    AddExitStep(PutMachineBack);
    SetVector(kComVector, MakeFar(cs, static_cast<std::uint16_t>(
                                          reinterpret_cast<std::uintptr_t>(spin_break_handler))));
    PortOut(pic::kMasterMask, static_cast<std::uint8_t>(g_old_mask | kIrq4));
    std::uint8_t answer = CriticalError(0x10);  // Retry alone: only Abort ends it
    SpinIntRegs r{};
    r.ax = static_cast<std::uint16_t>(0x4C00 | (answer == 2 ? 2 : 1));
    spin_int(0x21, &r);
}

}  // namespace platform
