// The environment, the console's control events that run the restore steps.
// Once the door runs, a console close, Ctrl-C and Ctrl-Break (where the console's input
// takes it as no key) end a visit as a lost carrier would: the event marks the process
// interrupted, which the lines and every connection then read as the carrier gone
// (stream.cpp, wait.cpp), and the door ends its visit, writes its records and returns.
#include "platform/host/os/process.h"

#include <atomic>
#include <cstdlib>
#include <utility>

#include "platform/host/os/process_end.h"
#include "platform/host/os/windows/win.h"
// (After windows.h, which it needs.)
#include <shellapi.h>

namespace os {

namespace {

std::atomic<bool> interrupted{false};  // a control event came while caught
std::atomic<bool> catching{false};     // CatchHangUpSignals until EndHangUpGuard

// How long a door has to end its visit after a control event before it is ended, as a
// hang-up signal's second on POSIX.
constexpr DWORD kGraceMs = 1000;
// A console close gives a program about five seconds in all.
constexpr DWORD kCloseMs = 4000;

// The console's control events. Caught (CatchHangUpSignals), the first is the caller's
// hang-up: the lines drop the carrier and the door leaves by its own way; unless the guard
// ends within its second, the process is ended then, as before it is caught at once (the
// restore steps first, as a fatal signal does on POSIX). This runs on a thread of its own;
// the program goes on meanwhile, and its end ends this thread too.
BOOL WINAPI OnControl(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            break;
        default:
            return FALSE;
    }
    if (catching.load() && !interrupted.exchange(true)) {
        SetEvent(InterruptEvent());
        Sleep(kGraceMs);
        if (!catching.load()) {
            Sleep(kCloseMs);  // the program is ending by itself
            return TRUE;
        }
    }
    RunRestoreSteps();
    ExitProcess(STATUS_CONTROL_C_EXIT);
}

}  // namespace

void HookProcessEnd() {
    static bool hooked = false;
    if (hooked) return;
    hooked = true;
    std::atexit(RunRestoreSteps);
    InterruptEvent();
    SetConsoleCtrlHandler(OnControl, TRUE);
}

bool Interrupted() { return interrupted.load(); }

HANDLE InterruptEvent() {
    static HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}

std::vector<std::string> EnvironmentStrings() {
    std::vector<std::string> environment;
    wchar_t* block = GetEnvironmentStringsW();
    if (!block) return environment;
    for (const wchar_t* e = block; *e; e += wcslen(e) + 1) {
        if (*e == L'=') continue;  // the shell's per-drive folders (=C:=C:\...)
        environment.push_back(Narrow(e));
    }
    FreeEnvironmentStringsW(block);
    return environment;
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    int n = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n);
    if (!wide) return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::vector<std::string> args;
    for (int i = 1; i < n; ++i) args.push_back(Narrow(wide[i]));
    LocalFree(wide);
    return args;
}

std::string ProgramName(const char* argv0) {
    std::string program = argv0 ? argv0 : "spin";
    if (auto sep = program.find_last_of("/\\:"); sep != std::string::npos)
        program = program.substr(sep + 1);
    if (program.size() > 4) {
        std::string ext = program.substr(program.size() - 4);
        for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (ext == ".exe") program.resize(program.size() - 4);
    }
    return program;
}

bool StandardErrorMayBeLost() { return true; }

// Windows has no SIGPIPE: a send to a connection that has gone fails by itself.
void IgnoreBrokenPipe() {}

void CatchHangUpSignals() {
    HookProcessEnd();
    catching = true;
}

bool HangUpSignalled() { return interrupted.load(); }

void EndHangUpGuard() { catching = false; }

}  // namespace os
