// The host program: builds the emulated PC from the PC_* settings, runs the door on it
// with this process's arguments and environment, and shows or writes the local screen.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "hostprog/dropfile.h"
#include "hostprog/nodelock.h"
#include "hostprog/precheck.h"
#include "hostprog/report.h"
#include "hostprog/settings.h"
#include "hostprog/visit.h"
#include "picker/variant.h"
#include "platform/host/board.h"
#include "platform/host/os/process.h"
#include "platform/host/os/stream.h"
#include "platform/host/pc/notes.h"
#include "platform/host/pc/screendump.h"
#include "platform/host/terminal.h"

namespace {

// Where the program's standard error may reach no one, the door log is kept by default:
// PROGRAM.log in the drop file's folder.
void KeepLogBesideDropFile(const std::string& program, const host::DropFileLook& drop,
                           host::MachineConfig& settings) {
    if (!os::StandardErrorMayBeLost() || !settings.log_path.empty() || drop.host_path.empty())
        return;
    const std::size_t sep = drop.host_path.find_last_of("/\\");
    const std::string folder = sep == std::string::npos ? "" : drop.host_path.substr(0, sep + 1);
    settings.log_path = folder + program + ".log";
}

}  // namespace

int main(int argc, char** argv) {
    const std::string program = os::ProgramName(argc > 0 ? argv[0] : nullptr);
    const std::vector<std::string> args = os::ProgramArguments(argc, argv);
    // The host programs' one option of their own; a DOS door given one argument shows its
    // usage screen, and so does the host program for any other single argument.
    if (args.size() == 1 && args[0] == "--version") {
        std::cout << program << " " << SPIN_VERSION << "\n";
        return 0;
    }

    std::string error;
    host::MachineConfig settings = host::ConfigFromEnvironment(error, args.empty() ? "" : args[0]);
    host::SetUpReports(program, settings);
    // A run that stops before the door: the reason for the sysop (standard error, unless
    // that is the caller's line), the door log's line and the system's log.
    auto stopped = [&](const std::string& why) {
        host::TellSysop(program + ": " + why);
        host::LogStartFailure(program, args, why, settings.log_path);
        return 2;
    };
    if (!error.empty()) return stopped(error);
    const host::DropFileLook drop = host::LookAtDropFile(args, settings);
    KeepLogBesideDropFile(program, drop, settings);
    if (!host::TakeArguments(args, program, drop, settings, error)) return stopped(error);
    host::SetUpReports(program, settings);  // a drop file's socket is the caller's line too
    if (!host::CheckBeforeWaiting(args, drop, settings, error) ||
        !host::LockNode(args, drop, settings, error))
        return stopped(error);
    // The text folder and the screen set, whatever the line: a caller already there still
    // gets the door, and the sysop learns now what it will not find.
    const std::string screen_set =
        args.size() >= 3
            ? host::CheckScreenSet(args, picker::kVariant.prefix, picker::kRenditions, settings)
            : "";
    // The usage screen of a run without arguments is no visit.
    const std::string log_path = args.empty() ? std::string() : settings.log_path;

    // The command tail as COMMAND.COM leaves it: the words after the name, after a blank.
    std::string tail;
    for (const std::string& a : args) {
        tail += ' ';
        tail += a;
    }
    const std::vector<std::string> environment = os::EnvironmentStrings();

    int code = 0;
    host::StartVisit(program, args.size() >= 2 ? args[1] : "", log_path);
    host::NoteScreenSet(screen_set, args);
    try {
        host::SetUpPc(settings);
        host::SysopTerminalScope terminal_view(settings);
        // From here a BBS's SIGHUP or SIGTERM is the caller's hang-up, which the door
        // answers by its own way out.
        os::CatchHangUpSignals();
        code = host::RunProgram(tail, environment);
        os::EndHangUpGuard();
    } catch (const std::exception& e) {
        os::EndHangUpGuard();
        host::EndVisit(-1, e.what(), log_path);
        host::PassOnNotes();
        host::TellSysop(program + ": " + e.what());
        return 2;
    }
    host::EndVisit(code, "", log_path);

    if (!settings.screen_path.empty()) {
        if (!host::WriteScreenFiles(settings.screen_path, error)) {
            host::PassOnNotes();
            host::TellSysop(program + ": " + error);
            return 2;
        }
    } else if (!os::IsTerminal(os::StandardOutput())) {
        std::cout << host::ScreenText() << std::flush;
    } else if (!host::LiveView()) {
        std::cout << host::ScreenAnsi() << std::flush;
    }
    host::PassOnNotes();
    return code;
}
