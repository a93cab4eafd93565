#include "platform/host/pc/pc.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/host/pc/trace.h"

namespace host {

namespace {

// A machine further behind real time than this is caught up in one step (a suspended
// process that comes back).
constexpr Nanos kMostBehind = 1'000'000'000;

std::uint64_t MonotonicNanos() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count());
}

// a * b / c, rounded down or up, with the product taken in 128 bits so that it never
// overflows; the quotient fits 64 bits. Where the compiler has no 128-bit integer (a
// 32-bit target), by long division of the product's two halves.
std::uint64_t MulDiv(std::uint64_t a, std::uint64_t b, std::uint64_t c, bool round_up) {
#ifdef __SIZEOF_INT128__
    unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
    if (round_up) p += c - 1;
    return static_cast<std::uint64_t>(p / c);
#else
    const std::uint64_t a0 = a & 0xffffffffu, a1 = a >> 32, b0 = b & 0xffffffffu, b1 = b >> 32;
    const std::uint64_t p0 = a0 * b0, p1 = a0 * b1, p2 = a1 * b0, p3 = a1 * b1;
    const std::uint64_t middle = (p0 >> 32) + (p1 & 0xffffffffu) + (p2 & 0xffffffffu);
    std::uint64_t lo = (middle << 32) | (p0 & 0xffffffffu);
    std::uint64_t hi = p3 + (p1 >> 32) + (p2 >> 32) + (middle >> 32);
    if (round_up) {
        const std::uint64_t before = lo;
        lo += c - 1;
        if (lo < before) ++hi;
    }
    std::uint64_t quotient = 0, rest = 0;
    for (int bit = 127; bit >= 0; --bit) {
        const bool carry = (rest >> 63) != 0;
        rest = rest << 1 | ((bit >= 64 ? hi >> (bit - 64) : lo >> bit) & 1u);
        quotient <<= 1;
        if (carry || rest >= c) {
            rest -= c;
            quotient |= 1;
        }
    }
    return quotient;
#endif
}

// Whole ticks that have passed after `t` of machine time.
std::uint64_t TicksAt(Nanos t) {
    return MulDiv(static_cast<std::uint64_t>(t), 1193182u, 65536ull * kNanosPerSecond, false);
}

// Machine time at which tick number n (counted from power-on) begins.
Nanos TickTime(std::uint64_t n) {
    return static_cast<Nanos>(MulDiv(n, 65536ull * kNanosPerSecond, 1193182u, true));
}

std::unique_ptr<Pc>& Current() {
    static std::unique_ptr<Pc> pc;
    return pc;
}

}  // namespace

// The serial interrupt entries call through this pointer, set by machine.cpp, so the
// machine itself does not depend on the serial library.
void (*g_serial_entry)(int) = nullptr;

Pc::Pc() {
    real_start_ns_ = MonotonicNanos();
    for (int j = 0; j < platform::kIsrEntries; ++j) {
        AddHostHandler([j] {
            if (g_serial_entry) g_serial_entry(j);
        });
    }
    SetStartTicks(0);
}

// The machine may go at the process's end before the exit steps run (FlushTrace looks for
// it then): it is no longer the machine of this process.
Pc::~Pc() {
    if (g_pc == this) g_pc = nullptr;
}

void Pc::StartRealClock() {
    real_start_ns_ =
        MonotonicNanos() - static_cast<std::uint64_t>(static_cast<double>(now_) / speed_);
}

void Pc::SetStartTicks(std::uint32_t ticks) {
    start_ticks_ = ticks % platform::kTicksPerDay;
    next_tick_at_ = 0;
    UpdateTicks();
}

void Pc::UpdateTicks() {
    // The count changes only at a tick: between two, the data area already holds it.
    if (now_ < next_tick_at_) return;
    std::uint64_t since_power_on = TicksAt(now_);
    next_tick_at_ = TickTime(since_power_on + 1);
    std::uint64_t total = start_ticks_ + since_power_on;
    auto value = static_cast<std::uint32_t>(total % platform::kTicksPerDay);
    std::uint8_t* p = Linear(platform::kBiosDataSeg, platform::kBiosTickOff);
    p[0] = static_cast<std::uint8_t>(value);
    p[1] = static_cast<std::uint8_t>(value >> 8);
    p[2] = static_cast<std::uint8_t>(value >> 16);
    p[3] = static_cast<std::uint8_t>(value >> 24);
    std::uint64_t days = total / platform::kTicksPerDay;
    if (days > total_ticks_seen_) {
        *Linear(platform::kBiosDataSeg, platform::kBiosMidnightOff) = 1;
        total_ticks_seen_ = days;
    }
    last_tick_value_ = value;
}

void Pc::CatchUpTo(Nanos when) {
    if (when > now_) now_ = when;
    InsideScope inside(*this);
    // The timer interrupt that counts the ticks is held off with the interrupt flag, as
    // on a PC: a tick that falls in such a stretch is counted when the flag comes back.
    if (iflag_) UpdateTicks();
    for (Device* d : timed_) d->CatchUp(now_);
    for (auto& s : sources_)
        if (s.catch_up) s.catch_up(now_);
    due_ = std::max(NextDue(), now_ + 1);
    deliver_pending_ = true;
}

Nanos Pc::NextTick() const {
    // The data area's count was brought up at a time before now_ with no tick between.
    return now_ < next_tick_at_ ? next_tick_at_ : TickTime(TicksAt(now_) + 1);
}

Nanos Pc::Earliest(Nanos (Device::*device_next)() const) const {
    Nanos next = kNever;
    for (const Device* d : timed_) next = std::min(next, (d->*device_next)());
    for (const auto& s : sources_)
        if (s.next_event) next = std::min(next, s.next_event());
    return next;
}

Nanos Pc::NextEvent() const { return std::min(NextTick(), Earliest(&Device::NextEvent)); }

Nanos Pc::NextDue() const {
    // A tick held off by the interrupt flag is counted when the flag comes back.
    Nanos next = next_tick_at_ > now_ ? next_tick_at_ : kNever;
    for (const Device* d : timed_) next = std::min(next, d->NextEvent());
    for (const auto& s : sources_) {
        if (s.next_due) {
            next = std::min(next, s.next_due());
        } else if (s.next_event) {
            next = std::min(next, s.next_event());
        }
    }
    return next;
}

Nanos Pc::NextWake() const {
    const Nanos wake = Earliest(&Device::NextWake);
    bool drains = false;
    for (const Device* d : timed_) drains = drains || d->ForegroundDrains();
    // A foreground that waits for a drain reads the tick count only for the drain's time
    // limit: a tick is left to the next wake when that comes before the following tick,
    // so the foreground still sees every count the tick brings, at the same count.
    const Nanos tick = NextTick();
    if (drains && wake < TickTime(TicksAt(tick) + 1)) return wake;
    return std::min(wake, tick);
}

Nanos Pc::RealNow() const {
    return static_cast<Nanos>(static_cast<double>(MonotonicNanos() - real_start_ns_) * speed_);
}

void Pc::Advance(Nanos delta) { AdvanceTo(now_ + delta); }

void Pc::AdvanceTo(Nanos when) {
    if (virtual_clock_) {
        while (now_ < when) {
            CatchUpTo(std::min(when, std::max(NextEvent(), now_ + 1)));
            if (iflag_ && deliver_interrupts) deliver_interrupts();
        }
        if (service_end_wanted_ && inside_ == 0) RunServiceEnd();
        return;
    }
    while (now_ < when) {
        if (idle_wait) {
            idle_wait(when);
        } else {
            auto host_ns = static_cast<std::uint64_t>(static_cast<double>(when - now_) / speed_);
            std::this_thread::sleep_for(
                std::chrono::nanoseconds(std::min<std::uint64_t>(host_ns, 1'000'000)));
        }
        ServicePoint(true);
    }
}

void Pc::ReplayTo(Nanos real) {
    while (iflag_ && deliver_interrupts && due_ <= real) {
        Nanos step = std::max(due_, now_);
        // An event the foreground may be waiting for ends the replay at its own time: the
        // foreground goes on from there, and its next service point replays the rest.
        bool wake = NextWake() <= step;
        in_replay_ = true;
        CatchUpTo(step);
        deliver_pending_ = false;
        deliver_interrupts();
        in_replay_ = false;
        if (wake) return;
    }
    if (real >= due_) {
        CatchUpTo(real);
    } else if (real > now_) {
        now_ = real;
    }
}

void Pc::FullServicePoint(bool activity) {
    if (activity) idle_polls_ = 0;
    if (virtual_clock_) {
        // Time moves by one step; the devices need a catch-up only once an event is due.
        now_ += step_;
        if (now_ >= due_) CatchUpTo(now_);
        if (!activity && ++idle_polls_ > kIdlePolls) GoIdle();
    } else {
        // (An interrupt handler run by a replay does not come here: ServicePoint returns
        // at once, the machine standing at that event's time.) A foreground that holds
        // interrupts off for a moment only (a driver reading its counts at a prompt) goes
        // idle once they are back on, so the host sleeps as long as the handlers allow (a
        // transmitter they feed wakes it seldom), not to the next character's end.
        if (!activity && ++idle_polls_ > kIdlePolls && (iflag_ || idle_polls_ > kIdlePollsMasked)) {
            GoIdle();
        } else if (now_ + step_ < due_ && ++unclocked_ < kUnclockedPoints) {
            // Nothing falls due within a step: the host's clock, whose reading costs more
            // than the rest of a service point, is read only at every kUnclockedPoints-th
            // one, less than a microsecond of host time apart. Meanwhile the machine stands,
            // or moves a step a point while it is behind the last reading.
            if (last_real_ > now_) now_ = std::min(now_ + step_, last_real_);
        } else {
            // A machine behind real time (the host was held up, or a replay stopped for the
            // foreground) moves a step a service point, as the virtual clock does, until it
            // has caught up: the foreground meets each event with the service points a PC
            // would give it (a polled byte is read before the next one lands on it).
            unclocked_ = 0;
            Nanos real = RealNow();
            last_real_ = real;
            if (real > now_ + step_ && real - now_ < kMostBehind) real = now_ + step_;
            ReplayTo(real);
        }
    }
    if (iflag_ && deliver_pending_ && deliver_interrupts) {
        deliver_pending_ = false;
        deliver_interrupts();
    }
    if (service_end_wanted_ && inside_ == 0) RunServiceEnd();
}

int Pc::AddServiceEnd(std::function<void()> step) {
    service_end_.emplace_back(next_service_end_, std::move(step));
    return next_service_end_++;
}

void Pc::RemoveServiceEnd(int id) {
    std::erase_if(service_end_, [id](const auto& p) { return p.first == id; });
}

void Pc::RunServiceEnd() {
    service_end_wanted_ = false;
    for (auto& [id, step] : service_end_) step();
}

void Pc::GoIdle() {
    idle_polls_ = 0;
    if (virtual_clock_) {
        Nanos next = NextEvent();
        if (next != kNever && next > now_) CatchUpTo(next);
        return;
    }
    Nanos real = RealNow();
    Nanos next = NextWake();
    if (next > real) {
        if (idle_wait) {
            idle_wait(next);
        } else {
            auto host_ns = static_cast<std::uint64_t>(static_cast<double>(next - real) / speed_);
            std::this_thread::sleep_for(
                std::chrono::nanoseconds(std::min<std::uint64_t>(host_ns, 10'000'000)));
        }
        real = RealNow();
    }
    ReplayTo(real);
}

void Pc::WaitForEvent() {
    ServicePoint(false);
    if (!iflag_ || in_replay_) return;
    GoIdle();
    if (deliver_pending_ && deliver_interrupts) {
        deliver_pending_ = false;
        deliver_interrupts();
    }
    if (service_end_wanted_ && inside_ == 0) RunServiceEnd();
}

void Pc::ServicePoints(std::uint32_t n) {
    if (!virtual_clock_) {
        if (n) ServicePoint(true);
        return;
    }
    while (n > 0) {
        // Steps until the next event falls due: those move only the clock.
        std::uint64_t k = due_ > now_ ? (due_ - now_ + step_ - 1) / step_ : 1;
        if (k > n) {
            now_ += n * step_;
            idle_polls_ = 0;
            return;
        }
        now_ += (k - 1) * step_;
        n -= static_cast<std::uint32_t>(k);
        ServicePoint(true);
    }
}

void Pc::SetInterruptFlag(bool on) {
    bool was = iflag_;
    iflag_ = on;
    if (on && !was) UpdateTicks();
    // sti: requests that were held off are taken at once.
    if (on && !was && deliver_pending_ && deliver_interrupts) {
        deliver_pending_ = false;
        deliver_interrupts();
    }
}

void Pc::Claim(std::uint16_t first, std::uint16_t count, Device* device) {
    // The newest claim comes first: a device put on ports that stood empty (a UART a
    // test adds where no line was set) takes them over.
    claims_.insert(claims_.begin(), {first, count, device});
    RebuildPorts();
}

void Pc::Release(Device* device) {
    std::erase_if(claims_, [device](const Claimed& c) { return c.device == device; });
    RebuildPorts();
    std::erase(timed_, device);
}

void Pc::RebuildPorts() {
    for (auto& page : port_pages_) page.reset();
    // Oldest claim first, so that a newer one over the same ports wins.
    for (auto c = claims_.rbegin(); c != claims_.rend(); ++c) {
        for (std::uint32_t i = 0; i < c->count; ++i) {
            std::uint32_t port = c->first + i;
            if (port > 0xFFFF) break;
            auto& page = port_pages_[port >> 8];
            if (!page) page = std::make_unique<PortPage>();  // value-initialised: no device
            (*page)[port & 0xFF] = c->device;
        }
    }
}

void Pc::CallBios(std::uint8_t interrupt, platform::Regs& regs) {
    if (AnswerMultitasker(*this, interrupt, regs)) {
        deliver_pending_ = true;
    } else if (bios_[interrupt]) {
        bios_[interrupt](regs);
        deliver_pending_ = true;
    } else {
        regs.carry = true;  // no such service on this machine
    }
}

platform::FarPtr Pc::AddHostHandler(HostHandler handler) {
    host_handlers_.push_back(std::move(handler));
    return platform::MakeFar(kHostHandlerSeg,
                             static_cast<std::uint16_t>(host_handlers_.size() - 1));
}

bool Pc::VectorHooked(std::uint8_t vector) {
    const std::uint8_t* p = Linear(0, static_cast<std::uint16_t>(vector * 4));
    auto off = static_cast<std::uint16_t>(p[0] | (p[1] << 8));
    auto seg = static_cast<std::uint16_t>(p[2] | (p[3] << 8));
    return seg == kHostHandlerSeg && off < host_handlers_.size();
}

bool Pc::RunVector(std::uint8_t vector) {
    if (!VectorHooked(vector)) return false;
    const std::uint8_t* p = Linear(0, static_cast<std::uint16_t>(vector * 4));
    auto off = static_cast<std::uint16_t>(p[0] | (p[1] << 8));
    bool was = iflag_;
    iflag_ = false;
    // The serial entries go straight to the driver's handler.
    if (off < platform::kIsrEntries && g_serial_entry) {
        g_serial_entry(off);
    } else {
        host_handlers_[off]();
    }
    iflag_ = was;  // iret restores the flags pushed by the interrupt
    return true;
}

Pc* g_pc = nullptr;

Pc& MakePc() {
    auto& pc = Current();
    if (!pc) pc = std::make_unique<Pc>();
    g_pc = pc.get();
    return *pc;
}

void ResetPc() {
    g_pc = nullptr;
    Current() = std::make_unique<Pc>();
    g_pc = Current().get();
}

}  // namespace host
