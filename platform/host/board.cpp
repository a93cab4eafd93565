// Builds the machine from its configuration and runs the DOS program on it.
#include "platform/host/board.h"

#include "platform/host/lines/kinds.h"
#include "platform/host/os/clock.h"
#include "platform/host/os/process.h"
#include "platform/host/pc/dosfs.h"
#include "platform/host/pc/install.h"
#include "platform/host/pc/pc.h"
#include "platform/host/pc/trace.h"
#include "platform/machine.h"
#include "platform/runtime.h"

namespace host {

namespace {

// The BIOS tick count for the host's local time of day, as the BIOS sets it at boot from
// the real-time clock.
std::uint32_t TicksNow() {
    const os::LocalTime now = os::LocalTimeNow();
    const std::tm& local = now.fields;
    double seconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec +
                     static_cast<double>(now.nanoseconds) / 1e9;
    auto ticks = static_cast<std::uint32_t>(seconds * kTicksPerSecond);
    return ticks % platform::kTicksPerDay;
}

}  // namespace

void SetUpPc(const MachineConfig& settings) {
    ResetPc();
    Pc& pc = ThePc();
    pc.SetVirtualClock(settings.virtual_clock);
    pc.SetSpeed(settings.speed > 0 ? settings.speed : 1.0);
    // The trace first: the devices look for it as they are made, and a file it cannot
    // open stops the program before a line waits for its caller.
    InstallTrace(pc, settings);
    // What the trace holds is written at the program's end and on a fatal signal.
    static int trace_step = 0;
    if (trace_step) os::RemoveRestoreStep(trace_step);
    trace_step = pc.trace ? os::AddRestoreStep(FlushTrace) : 0;
    InstallPics(pc);
    InstallVideo(pc, settings);
    InstallSystem(pc, settings);
    // A live caller's line (a socket, standard I/O, a PTY, a serial device) holds the
    // UART's transmitter while the caller cannot take more, so the door waits for room
    // instead of dropping what does not fit; a file: line records as the PC sent.
    platform::g_line_holds_transmitter = false;
    for (const std::string& line : settings.com)
        if (!line.empty() && line.rfind("file:", 0) != 0) platform::g_line_holds_transmitter = true;
    const ComLineMaker make_line = ComLinesOf(settings);
    InstallUarts(pc, settings, make_line);
    InstallFossil(pc, settings, make_line);
    InstallKeyboard(pc, settings);
    InstallDos(pc, settings);
    InstallMultitasker(pc, settings);
    pc.SetStartTicks(settings.ticks ? *settings.ticks : TicksNow());
    platform::Regs r;
    r.ax = static_cast<std::uint16_t>(settings.mode & 0x7F);  // int 10h 00h: set video mode
    pc.CallBios(0x10, r);
    pc.StartRealClock();
}

int RunProgram(const std::string& command_tail, const std::vector<std::string>& environment) {
    SetDosProgram(command_tail, environment);
    int code = 0;
    try {
        platform::RuntimeStart();
    } catch (const ProgramEnd& end) {
        code = end.exit_code;
    }
    // DOS closes the program's handles when it ends; buffered text is not written.
    CloseDosFiles();
    return code;
}

}  // namespace host
