// The host program: builds the emulated PC from the PC_* settings, runs the door on it
// with this process's arguments and environment, and shows or writes the local screen.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "hostprog/dropfile.h"
#include "hostprog/precheck.h"
#include "hostprog/settings.h"
#include "hostprog/visit.h"
#include "platform/host/board.h"
#include "platform/host/os/process.h"
#include "platform/host/os/stream.h"
#include "platform/host/pc/notes.h"
#include "platform/host/pc/screendump.h"
#include "platform/host/terminal.h"

int main(int argc, char** argv) {
    std::string program = argc > 0 ? argv[0] : "spin";
    if (auto slash = program.rfind('/'); slash != std::string::npos)
        program = program.substr(slash + 1);

    std::string error;
    host::MachineConfig settings = host::ConfigFromEnvironment(error, argc > 1 ? argv[1] : "");
    if (!error.empty()) {
        std::cerr << program << ": " << error << "\n";
        return 2;
    }
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const host::DropFileLook drop = host::LookAtDropFile(args, settings);
    if (!host::TakeArguments(args, program, drop, settings, error) ||
        !host::CheckBeforeWaiting(args, drop, settings, error)) {
        std::cerr << program << ": " << error << "\n";
        return 2;
    }

    // The command tail as COMMAND.COM leaves it: the words after the name, after a blank.
    std::string tail;
    for (int i = 1; i < argc; ++i) {
        tail += ' ';
        tail += argv[i];
    }
    const std::vector<std::string> environment = os::EnvironmentStrings();

    int code = 0;
    host::StartVisit(program, args.size() >= 2 ? args[1] : "", settings.log_path);
    try {
        host::SetUpPc(settings);
        host::SysopTerminalScope terminal_view(settings);
        code = host::RunProgram(tail, environment);
    } catch (const std::exception& e) {
        host::EndVisit(-1, e.what(), settings.log_path);
        host::SayNotes();
        std::cerr << program << ": " << e.what() << "\n";
        return 2;
    }
    host::EndVisit(code, "", settings.log_path);

    if (!settings.screen_path.empty()) {
        if (!host::WriteScreenFiles(settings.screen_path, error)) {
            std::cerr << program << ": " << error << "\n";
            return 2;
        }
    } else if (!os::IsTerminal(os::StandardOutput())) {
        std::cout << host::ScreenText() << std::flush;
    } else if (!host::LiveView()) {
        std::cout << host::ScreenAnsi() << std::flush;
    }
    host::SayNotes();
    return code;
}
