// The environment, the fatal signals that run the restore steps, SIGPIPE.
#include "platform/host/os/process.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>

#include "platform/host/os/process_end.h"

extern char** environ;

namespace os {

namespace {

// Written by the signal handlers, read by the lines and the guard.
volatile sig_atomic_t g_catch_hang_up = 0;
volatile sig_atomic_t g_hang_up = 0;  // the signal that came, 0 before one

void OnFatalSignal(int sig) {
    if (sig == SIGALRM) {
        // The guard: the hang-up was not served within its second.
        if (!g_hang_up) return;
        sig = g_hang_up;
    } else if (g_catch_hang_up && !g_hang_up && (sig == SIGHUP || sig == SIGTERM)) {
        g_hang_up = sig;
        alarm(1);
        return;
    }
    RunRestoreSteps();
    signal(sig, SIG_DFL);
    raise(sig);
}

}  // namespace

void HookProcessEnd() {
    static bool hooked = false;
    if (hooked) return;
    hooked = true;
    std::atexit(RunRestoreSteps);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        struct sigaction sa {};
        sigaction(sig, nullptr, &sa);
        if (sa.sa_handler == SIG_IGN) continue;  // nohup and friends keep their choice
        sa.sa_handler = OnFatalSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0;
        sigaction(sig, &sa, nullptr);
    }
}

std::vector<std::string> EnvironmentStrings() {
    std::vector<std::string> environment;
    for (char** e = environ; e && *e; ++e) environment.emplace_back(*e);
    return environment;
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::string ProgramName(const char* argv0) {
    std::string program = argv0 ? argv0 : "spin";
    if (auto slash = program.rfind('/'); slash != std::string::npos)
        program = program.substr(slash + 1);
    return program;
}

bool StandardErrorMayBeLost() { return false; }

void CatchHangUpSignals() {
    HookProcessEnd();
    struct sigaction sa {};
    sa.sa_handler = OnFatalSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGALRM, &sa, nullptr);
    g_catch_hang_up = 1;
}

bool HangUpSignalled() { return g_hang_up != 0; }

void EndHangUpGuard() {
    g_catch_hang_up = 0;
    if (g_hang_up) alarm(0);
}

void IgnoreBrokenPipe() { signal(SIGPIPE, SIG_IGN); }

}  // namespace os
