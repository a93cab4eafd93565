// The idle wait and the busy check over the watched handles.
#include "platform/host/lines/idle.h"

#include <algorithm>
#include <vector>

#include "platform/host/os/clock.h"

namespace host {

namespace {

// Longest single sleep: the machine's next event is at most one timer tick away anyway,
// this only bounds a wait whose end was computed from a clock that moved meanwhile.
constexpr std::uint64_t kLongestSleepNs = 250'000'000;
// How often a busy door's watchers are checked, in machine time.
constexpr Nanos kBusyCheck = 1'000'000;

struct Watches {
    std::vector<std::pair<int, Watch>> watches;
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
                static_cast<double>(os::MonotonicNanos()) - static_cast<double>(now) / SpeedOf(pc);
            if (!ws.origin_known || origin < ws.origin_ns) ws.origin_ns = origin;
            ws.origin_known = true;
        }
        PollWatches(0);
    };
    busy.next_due = [] { return W().last_check + kBusyCheck; };
    pc.AddEventSource(std::move(busy));
}

}  // namespace

Nanos ArrivalTime(Pc& pc) {
    Watches& w = W();
    Nanos now = pc.Now();
    if (pc.VirtualClock() || w.installed_on != &pc || !w.origin_known) return now;
    double t = (static_cast<double>(os::MonotonicNanos()) - w.origin_ns) * SpeedOf(pc);
    return t > static_cast<double>(now) ? static_cast<Nanos>(t) : now;
}

Nanos LastWake() { return W().last_wake; }

int AddWatch(Pc& pc, Watch watch) {
    Install(pc);
    Watches& w = W();
    int id = w.next_id++;
    w.watches.emplace_back(id, std::move(watch));
    return id;
}

void RemoveWatch(int id) {
    std::erase_if(W().watches, [id](const auto& p) { return p.first == id; });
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
    // A busy machine looks every millisecond: the set is made on the stack, without an
    // allocation each time, unless there are more watchers than a machine has lines.
    constexpr std::size_t kOnStack = 16;
    os::Waiting on_stack[kOnStack];
    int ids_on_stack[kOnStack];
    std::vector<os::Waiting> set_on_heap;
    std::vector<int> ids_on_heap;
    os::Waiting* set = on_stack;
    int* ids = ids_on_stack;
    if (w.watches.size() > kOnStack) {
        set_on_heap.resize(w.watches.size());
        ids_on_heap.resize(w.watches.size());
        set = set_on_heap.data();
        ids = ids_on_heap.data();
    }
    std::size_t n = 0;
    for (auto& [id, watch] : w.watches) {
        os::Handle handle = watch.handle();
        os::Events events = watch.events ? watch.events() : os::kReadable;
        if (!handle.Valid() || events == 0) continue;
        set[n] = {handle, events, 0};
        ids[n] = id;
        ++n;
    }
    if (os::WaitOn(set, n, host_timeout_ns) <= 0) return false;
    for (std::size_t i = 0; i < n; ++i) {
        if (!set[i].ready) continue;
        // A watcher may remove itself or others while it runs: look each one up afresh.
        for (auto& [id, watch] : w.watches) {
            if (id == ids[i]) {
                auto ready = watch.ready;
                ready(set[i].ready);
                break;
            }
        }
    }
    return true;
}

}  // namespace host
