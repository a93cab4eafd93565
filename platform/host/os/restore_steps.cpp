// The restore steps of process.h, the same on every system; each system's process.cpp
// makes them run when the process is ended from outside (HookProcessEnd).
#include <utility>
#include <vector>

#include "platform/host/os/process.h"
#include "platform/host/os/process_end.h"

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

}  // namespace

int AddRestoreStep(std::function<void()> step) {
    RestoreSteps& r = R();
    HookProcessEnd();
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

}  // namespace os
