// The environment, the restore steps run at exit() and on the fatal signals, SIGPIPE.
#include "platform/host/os/process.h"

#include <signal.h>

#include <cstdlib>
#include <utility>

extern char** environ;

namespace os {

namespace {

struct RestoreSteps {
    std::vector<std::pair<int, std::function<void()>>> steps;
    int next_id = 1;
};

// Never destroyed: the machine, and the lines it owns, outlive every other static object
// at process exit and still remove their steps then.
RestoreSteps& R() {
    static RestoreSteps* r = new RestoreSteps;
    return *r;
}

void OnFatalSignal(int sig) {
    RunRestoreSteps();
    signal(sig, SIG_DFL);
    raise(sig);
}

}  // namespace

std::vector<std::string> EnvironmentStrings() {
    std::vector<std::string> environment;
    for (char** e = environ; e && *e; ++e) environment.emplace_back(*e);
    return environment;
}

int AddRestoreStep(std::function<void()> step) {
    RestoreSteps& r = R();
    static bool hooked = false;
    if (!hooked) {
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
    int id = r.next_id++;
    r.steps.emplace_back(id, std::move(step));
    return id;
}

void RemoveRestoreStep(int id) {
    std::erase_if(R().steps, [id](const auto& p) { return p.first == id; });
}

void RunRestoreSteps() {
    RestoreSteps& r = R();
    while (!r.steps.empty()) {
        auto step = std::move(r.steps.back().second);
        r.steps.pop_back();
        if (step) step();
    }
}

void IgnoreBrokenPipe() { signal(SIGPIPE, SIG_IGN); }

}  // namespace os
