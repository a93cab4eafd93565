// The idle wait and the busy check over the watched descriptors; the restore steps.
#include "platform/host/lines/idle.h"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <vector>

namespace host {

namespace {

// Longest single sleep: the machine's next event is at most one timer tick away anyway,
// this only bounds a wait whose end was computed from a clock that moved meanwhile.
constexpr std::uint64_t kLongestSleepNs = 250'000'000;
// How often a busy door's watchers are checked, in machine time.
constexpr Nanos kBusyCheck = 1'000'000;

struct Watches {
    std::vector<std::pair<int, FdWatch>> fds;
    std::vector<std::pair<int, std::function<void()>>> before_sleep;
    int next_id = 1;
    Pc* installed_on = nullptr;
    Nanos last_check = 0;
    Nanos last_wake = 0;
    // Host time at which the machine's clock read 0, as seen from the service points: each
    // sample (host time after the catch-up minus machine time) is at or after the true
    // origin; the earliest one is the closest.
    double origin_ns = 0;
    bool origin_known = false;
};

std::uint64_t HostNanos() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count());
}

double SpeedOf(const Pc& pc) { return pc.Speed() > 0 ? pc.Speed() : 1.0; }

// Never destroyed: the machine, and the lines it owns, outlive every other static object
// at process exit and still remove their watchers then.
Watches& W() {
    static Watches* w = new Watches;
    return *w;
}

void IdleWait(Pc& pc, Nanos until) {
    for (auto& [id, hook] : W().before_sleep) hook();
    // The machine's clock stood still while the hooks ran: the sleep ends at `until` on
    // the machine's real time, not on the time of its last service point.
    Nanos now = ArrivalTime(pc);
    std::uint64_t ns = 0;
    if (until > now) {
        double speed = pc.Speed() > 0 ? pc.Speed() : 1.0;
        double host_ns = static_cast<double>(until - now) / speed;
        ns = host_ns >= static_cast<double>(kLongestSleepNs) ? kLongestSleepNs
                                                             : static_cast<std::uint64_t>(host_ns);
    }
    PollWatches(ns);
    W().last_wake = ArrivalTime(pc);
}

void Install(Pc& pc) {
    Watches& w = W();
    if (w.installed_on == &pc) return;
    w.installed_on = &pc;
    w.last_check = 0;
    w.last_wake = 0;
    w.origin_known = false;
    pc.idle_wait = [&pc](Nanos until) { IdleWait(pc, until); };
    Pc::EventSource busy;
    busy.catch_up = [&pc](Nanos now) {
        Watches& ws = W();
        if (now - ws.last_check < kBusyCheck && now >= ws.last_check) return;
        ws.last_check = now;
        // A stretch the machine slept through was looked at by the sleep's own poll.
        if (pc.Replaying()) return;
        if (!pc.VirtualClock()) {
            double origin =
                static_cast<double>(HostNanos()) - static_cast<double>(now) / SpeedOf(pc);
            if (!ws.origin_known || origin < ws.origin_ns) ws.origin_ns = origin;
            ws.origin_known = true;
        }
        PollWatches(0);
    };
    busy.next_due = [] { return W().last_check + kBusyCheck; };
    pc.AddEventSource(std::move(busy));
}

struct RestoreSteps {
    std::vector<std::pair<int, std::function<void()>>> steps;
    int next_id = 1;
};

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

Nanos ArrivalTime(Pc& pc) {
    Watches& w = W();
    Nanos now = pc.Now();
    if (pc.VirtualClock() || w.installed_on != &pc || !w.origin_known) return now;
    double t = (static_cast<double>(HostNanos()) - w.origin_ns) * SpeedOf(pc);
    return t > static_cast<double>(now) ? static_cast<Nanos>(t) : now;
}

Nanos LastWake() { return W().last_wake; }

int AddFdWatch(Pc& pc, FdWatch watch) {
    Install(pc);
    Watches& w = W();
    int id = w.next_id++;
    w.fds.emplace_back(id, std::move(watch));
    return id;
}

void RemoveFdWatch(int id) {
    std::erase_if(W().fds, [id](const auto& p) { return p.first == id; });
}

int AddBeforeSleep(Pc& pc, std::function<void()> hook) {
    Install(pc);
    Watches& w = W();
    int id = w.next_id++;
    w.before_sleep.emplace_back(id, std::move(hook));
    return id;
}

void RemoveBeforeSleep(int id) {
    std::erase_if(W().before_sleep, [id](const auto& p) { return p.first == id; });
}

bool PollWatches(std::uint64_t host_timeout_ns) {
    Watches& w = W();
    std::vector<pollfd> set;
    std::vector<int> ids;
    set.reserve(w.fds.size());
    for (auto& [id, watch] : w.fds) {
        int fd = watch.fd();
        short events = watch.events ? watch.events() : static_cast<short>(POLLIN);
        if (fd < 0 || events == 0) continue;
        set.push_back({fd, events, 0});
        ids.push_back(id);
    }
    timespec ts{static_cast<time_t>(host_timeout_ns / 1'000'000'000),
                static_cast<long>(host_timeout_ns % 1'000'000'000)};
    int n = ppoll(set.data(), set.size(), &ts, nullptr);
    if (n <= 0) return false;
    for (std::size_t i = 0; i < set.size(); ++i) {
        if (!set[i].revents) continue;
        // A watcher may remove itself or others while it runs: look each one up afresh.
        for (auto& [id, watch] : w.fds) {
            if (id == ids[i]) {
                auto ready = watch.ready;
                ready(set[i].revents);
                break;
            }
        }
    }
    return true;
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

}  // namespace host
