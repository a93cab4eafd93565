// BREAKS file: what a sysop's Ctrl-Break, a Ctrl-C and a critical error do to a program of
// this platform. It raises int 1Bh and int 23h as the BIOS and DOS would, notes that it is
// still running after each, then raises int 24h with "Fail allowed" and notes the answer
// (3 = fail the call). It writes "break=1 ctrlc=1 critical=N" to the file and ends through
// the run-time error path with DOS's "fail on int 24h" number, 83, as a program whose
// DOS call failed there would.
#include "platform/runtime.h"

namespace platform {

void ProgramMain() {
    int after_break = 0, after_ctrl_c = 0;
    asm volatile("int $0x1b" ::: "memory", "cc");
    after_break = 1;
    asm volatile("int $0x23" ::: "memory", "cc");
    after_ctrl_c = 1;
    // AH bit 3: Fail is allowed; AL: drive A:, DI: error 2 (drive not ready).
    std::uint16_t ax = 0x3800;
    asm volatile("pushl %%ebp\n\tint $0x24\n\tpopl %%ebp"
                 : "+a"(ax)
                 : "D"(2)
                 : "memory", "cc", "bx", "cx", "dx", "si");
    RecordFile f;
    AssignFile(f, ParamStr(1));
    RewriteFile(f);
    Text line = Text("break=");
    line += static_cast<char>('0' + after_break);
    line += " ctrlc=";
    line += static_cast<char>('0' + after_ctrl_c);
    line += " critical=";
    line += static_cast<char>('0' + (ax & 0xFF));
    line += "\r\n";
    WriteBlock(f, line.ch, line.len);
    CloseFile(f);
    RunError(83);
}

}  // namespace platform
