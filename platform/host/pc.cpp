#include "platform/host/pc.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace host {

namespace {

// Consecutive polls without activity after which the foreground counts as waiting: the
// virtual clock then jumps to the next event instead of stepping through idle time.
constexpr unsigned kIdlePolls = 64;

std::uint64_t MonotonicNanos() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count());
}

// Whole ticks that have passed after `t` of machine time.
std::uint64_t TicksAt(Nanos t) {
    return static_cast<std::uint64_t>(static_cast<unsigned __int128>(t) * 1193182u /
                                      (65536ull * kNanosPerSecond));
}

// Machine time at which tick number n (counted from power-on) begins.
Nanos TickTime(std::uint64_t n) {
    unsigned __int128 num = static_cast<unsigned __int128>(n) * 65536ull * kNanosPerSecond;
    return static_cast<Nanos>((num + 1193182u - 1) / 1193182u);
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

void Pc::SetStartTicks(std::uint32_t ticks) {
    start_ticks_ = ticks % platform::kTicksPerDay;
    UpdateTicks();
}

void Pc::UpdateTicks() {
    std::uint64_t total = start_ticks_ + TicksAt(now_);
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
    if (when < now_) when = now_;
    now_ = when;
    // The timer interrupt that counts the ticks is held off with the interrupt flag, as
    // on a PC: a tick that falls in such a stretch is counted when the flag comes back.
    if (iflag_) UpdateTicks();
    for (Device* d : timed_) d->CatchUp(now_);
    for (auto& s : sources_)
        if (s.catch_up) s.catch_up(now_);
}

Nanos Pc::NextEvent() const {
    Nanos next = TickTime(TicksAt(now_) + 1);
    for (const Device* d : timed_) next = std::min(next, d->NextEvent());
    for (const auto& s : sources_)
        if (s.next_event) next = std::min(next, s.next_event());
    return next;
}

void Pc::Advance(Nanos delta) { AdvanceTo(now_ + delta); }

void Pc::AdvanceTo(Nanos when) {
    if (virtual_clock_) {
        while (now_ < when) {
            CatchUpTo(std::min(when, std::max(NextEvent(), now_ + 1)));
            if (iflag_ && deliver_interrupts) deliver_interrupts();
        }
        return;
    }
    while (now_ < when) {
        if (idle_wait) {
            idle_wait(when);
        } else {
            auto host_ns = static_cast<std::uint64_t>(static_cast<double>(when - now_) / speed_);
            std::this_thread::sleep_for(std::chrono::nanoseconds(std::min<std::uint64_t>(host_ns, 1'000'000)));
        }
        ServicePoint(true);
    }
}

void Pc::ServicePoint(bool activity) {
    if (activity) idle_polls_ = 0;
    if (virtual_clock_) {
        CatchUpTo(now_ + step_);
        if (!activity && ++idle_polls_ > kIdlePolls) {
            idle_polls_ = 0;
            Nanos next = NextEvent();
            if (next != kNever && next > now_) CatchUpTo(next);
        }
    } else {
        auto real = static_cast<Nanos>(static_cast<double>(MonotonicNanos() - real_start_ns_) * speed_);
        if (!activity && ++idle_polls_ > kIdlePolls) {
            idle_polls_ = 0;
            Nanos next = NextEvent();
            if (next > real) {
                if (idle_wait) {
                    idle_wait(next);
                } else {
                    auto host_ns = static_cast<std::uint64_t>(static_cast<double>(next - real) / speed_);
                    std::this_thread::sleep_for(
                        std::chrono::nanoseconds(std::min<std::uint64_t>(host_ns, 10'000'000)));
                }
                real = static_cast<Nanos>(static_cast<double>(MonotonicNanos() - real_start_ns_) * speed_);
            }
        }
        CatchUpTo(std::max(real, now_));
    }
    if (iflag_ && deliver_interrupts) deliver_interrupts();
}

void Pc::SetInterruptFlag(bool on) {
    bool was = iflag_;
    iflag_ = on;
    if (on && !was) UpdateTicks();
    // sti: requests that were held off are taken at once.
    if (on && !was && deliver_interrupts) deliver_interrupts();
}

void Pc::Claim(std::uint16_t first, std::uint16_t count, Device* device) {
    // The newest claim comes first: a device put on ports that stood empty (a UART a
    // test adds where no line was set) takes them over.
    claims_.insert(claims_.begin(), {first, count, device});
}

void Pc::Release(Device* device) {
    std::erase_if(claims_, [device](const Claimed& c) { return c.device == device; });
    std::erase(timed_, device);
}

std::uint8_t Pc::In(std::uint16_t port) {
    for (const Claimed& c : claims_)
        if (port >= c.first && port - c.first < c.count) return c.device->In(port);
    return 0xFF;
}

void Pc::Out(std::uint16_t port, std::uint8_t value) {
    for (const Claimed& c : claims_)
        if (port >= c.first && port - c.first < c.count) {
            c.device->Out(port, value);
            return;
        }
}

void Pc::CallBios(std::uint8_t interrupt, platform::Regs& regs) {
    if (bios_[interrupt]) {
        bios_[interrupt](regs);
    } else {
        regs.carry = true;  // no such service on this machine
    }
}

platform::FarPtr Pc::AddHostHandler(HostHandler handler) {
    host_handlers_.push_back(std::move(handler));
    return platform::MakeFar(kHostHandlerSeg, static_cast<std::uint16_t>(host_handlers_.size() - 1));
}

bool Pc::VectorHooked(std::uint8_t vector) {
    const std::uint8_t* p = Linear(0, static_cast<std::uint16_t>(vector * 4));
    auto off = static_cast<std::uint16_t>(p[0] | (p[1] << 8));
    auto seg = static_cast<std::uint16_t>(p[2] | (p[3] << 8));
    return seg == kHostHandlerSeg && off < host_handlers_.size();
}

void Pc::RunVector(std::uint8_t vector) {
    if (!VectorHooked(vector)) return;
    const std::uint8_t* p = Linear(0, static_cast<std::uint16_t>(vector * 4));
    auto off = static_cast<std::uint16_t>(p[0] | (p[1] << 8));
    bool was = iflag_;
    iflag_ = false;
    host_handlers_[off]();
    iflag_ = was;  // iret restores the flags pushed by the interrupt
}

Pc& ThePc() {
    auto& pc = Current();
    if (!pc) pc = std::make_unique<Pc>();
    return *pc;
}

void ResetPc() { Current() = std::make_unique<Pc>(); }

}  // namespace host
