// The emulated PC's core: memory, the machine clock, the interrupt flag, service points,
// devices on the I/O bus and the BIOS entry table. Devices (pic.cpp, uart.cpp, video.cpp,
// keyboard.cpp, ...) plug into it; machine.cpp beside it implements platform/machine.h
// on top of it.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/pc/multitasker.h"
#include "platform/machine.h"

namespace host {

class PicPair;
class Trace;
class Uart;
struct VideoState;

using Nanos = std::uint64_t;  // machine time since power-on
constexpr Nanos kNever = std::numeric_limits<Nanos>::max();
constexpr Nanos kNanosPerSecond = 1'000'000'000;
// PIT input clock 1193182 Hz divided by 65536: 18.2065 ticks a second.
constexpr double kTicksPerSecond = 1193182.0 / 65536.0;

// A device on the I/O bus. A device keeps its state in one plain struct and recomputes
// its interrupt line after every change.
class Device {
public:
    virtual ~Device() = default;
    virtual std::uint8_t In(std::uint16_t port) = 0;
    virtual void Out(std::uint16_t port, std::uint8_t value) = 0;
    // Brings the device's state up to machine time now (bytes finished on the line...).
    virtual void CatchUp(Nanos now) { (void)now; }
    // The next machine time at which the device's state changes by itself.
    virtual Nanos NextEvent() const { return kNever; }
    // The earliest event a write to `port` may have brought forward (asked after each
    // write; the device's other events are already known to the machine).
    virtual Nanos NextEventAfterOut(std::uint16_t port) const {
        (void)port;
        return NextEvent();
    }
    // The next machine time at which a change may matter to the foreground, for a host
    // that sleeps while the foreground only polls. Events that only the device's own
    // interrupt handler deals with may be left out: the machine runs the handler at each
    // event's time when it catches up after the sleep.
    virtual Nanos NextWake() const { return NextEvent(); }
    // True while the foreground waits for the device alone: its driver said how much it
    // still holds (a drain) and the interrupt handler sends it. The foreground then reads
    // the timer's tick count only for the drain's time limit, so a tick need not wake the
    // host as long as the host wakes before the following one (Pc::NextWake).
    virtual bool ForegroundDrains() const { return false; }
    // When a host sleeping while a serial port sends by itself wakes to hand the line what
    // went out: seldom while the caller keeps quiet (a screen streams with few wakes and
    // writes: about every 45 ms), often for a while after a character from the caller, so
    // that what the door answers reaches the caller at once; and the first bytes after the
    // transmitter was idle (an echo, a screen's start, a driver's refill of its emptied
    // buffer, the last bytes of a screen) as soon as the port has sent what it holds (but
    // not oftener than every kBurstWakeLeast), within the short period. `char_end` is the
    // end of the character on the line, `queue_end` the end of the last character the port
    // holds, `heard` the machine time the port last received a character from its line,
    // `burst` the time its transmitter last started after being idle (kNever: not yet).
    static constexpr Nanos kFedWakeQuiet = 45'000'000;
    static constexpr Nanos kFedWakeTyping = 4'000'000;
    static constexpr Nanos kTypingLasts = 250'000'000;
    static constexpr Nanos kBurstWakeLeast = 1'000'000;
    static Nanos FedWake(Nanos now, Nanos char_end, Nanos queue_end, Nanos heard, Nanos burst) {
        bool typing = heard != kNever && now < heard + kTypingLasts;
        Nanos wake = char_end + (typing ? kFedWakeTyping : kFedWakeQuiet);
        if (burst != kNever && now < burst + kFedWakeTyping)
            wake = std::min(wake,
                            std::max(char_end, std::min(std::max(queue_end, now + kBurstWakeLeast),
                                                        burst + kFedWakeTyping)));
        return wake;
    }
};

// Host-only: thrown by DosTerminate to unwind to the program runner. The core never
// catches it (it is built without try/catch).
struct ProgramEnd {
    int exit_code;
};

class Pc {
public:
    Pc();
    ~Pc();

    // ---- memory -------------------------------------------------------------
    static constexpr std::uint32_t kMemorySize = 1u << 20;
    std::uint8_t* Linear(std::uint16_t seg, std::uint16_t off) {
        return &memory_[((static_cast<std::uint32_t>(seg) << 4) + off) & (kMemorySize - 1)];
    }
    std::array<std::uint8_t, kMemorySize>& Memory() { return memory_; }

    // ---- clock ----------------------------------------------------------------
    Nanos Now() const { return now_; }
    // Virtual clock (tests): time advances by step_ at each service point and jumps to
    // the next event when the foreground only polls. Real clock: machine time follows the
    // host's monotonic clock multiplied by speed.
    void SetVirtualClock(bool virtual_clock) { virtual_clock_ = virtual_clock; }
    bool VirtualClock() const { return virtual_clock_; }
    void SetSpeed(double speed) { speed_ = speed; }
    double Speed() const { return speed_; }
    void SetStartTicks(std::uint32_t ticks);  // BIOS tick count at machine time 0
    // Real clock: machine time follows the host's clock from here on (the set-up, which
    // may wait for a caller, does not count as time the machine has to catch up).
    void StartRealClock();
    // Moves machine time forward (virtual clock), letting devices catch up.
    void Advance(Nanos delta);
    // Runs the machine until `when` (virtual clock) or sleeps the host until then (real).
    void AdvanceTo(Nanos when);

    // ---- service points -------------------------------------------------------
    // Every call from the core into the machine passes here first: the clock and the
    // devices catch up, then pending interrupts are delivered while the flag is set.
    // `activity` tells whether the call changes machine state (a write) or only polls.
    // On the virtual clock, while nothing falls due, nothing waits for delivery or for the
    // service point's end and the foreground is not yet idle, the clock only moves by a
    // step; in a replayed interrupt handler nothing happens at all (both inline, the
    // common cases of every memory and port access).
    void ServicePoint(bool activity) {
        if (virtual_clock_ && now_ + step_ < due_ && !service_end_wanted_ &&
            !(iflag_ && deliver_pending_) && (activity || idle_polls_ < kIdlePolls)) {
            now_ += step_;
            idle_polls_ = activity ? 0 : idle_polls_ + 1;
            return;
        }
        if (in_replay_) {  // an interrupt handler run by a replay: the machine stands still
            if (activity) idle_polls_ = 0;
            return;
        }
        FullServicePoint(activity);
    }
    // The foreground waits for an interrupt (a halt): the virtual clock moves to the next
    // event; on the real clock the host sleeps until the next one the foreground may see.
    void WaitForEvent();
    // The machine time at which a host sleeping while the foreground only polls wakes: the
    // devices' wakes (Device::NextWake), the sources' next events and the timer's next tick.
    Nanos NextWake() const;
    // True while no device or source has anything due before Now(): every timed device
    // is in the state it has at Now(), so an access needs no catch-up of its own.
    bool UpToDate() const { return now_ < due_; }
    // True while the real clock's machine replays the events of a stretch it slept or was
    // held up through (the host's descriptors are looked at once, after it).
    bool Replaying() const { return in_replay_; }
    // An interrupt request line changed (pic.cpp): the next service point delivers.
    void RequestsChanged() { deliver_pending_ = true; }
    // Devices and scripts call this when something happened that the foreground may
    // react to, so the idle jump does not skip over it.
    void NoteActivity() {
        idle_polls_ = 0;
        Reschedule();
    }
    // Something outside a catch-up may have moved a device's or a source's next event
    // earlier (a key script queued, a key taken): the next service point catches up.
    void Reschedule() { due_ = 0; }
    // Counts as `n` service points that change machine state, in one call: a block move of
    // memory (the console's scroll) costs the machine the time its single accesses would.
    void ServicePoints(std::uint32_t n);
    // True while the machine catches up or a device answers an access: a line may then
    // hold what the UART sends and hand it over in one write (Pc::idle_wait, the busy
    // check) instead of one per character.
    bool Inside() const { return inside_ > 0; }
    // Steps run once at the end of a service point after WantServiceEnd was called in it
    // (a line writes what the catch-up and the replayed interrupts gave it in one call).
    int AddServiceEnd(std::function<void()> step);
    void RemoveServiceEnd(int id);
    void WantServiceEnd() { service_end_wanted_ = true; }

    // ---- interrupt flag ---------------------------------------------------------
    bool InterruptFlag() const { return iflag_; }
    void SetInterruptFlag(bool on);

    // ---- devices --------------------------------------------------------------
    // Claims ports [first, first + count), ahead of any earlier claim of the same ports.
    // Unclaimed ports read FFh, writes vanish. A read does not move a device's next event
    // earlier; a write may (Out asks it).
    void Claim(std::uint16_t first, std::uint16_t count, Device* device);
    void Release(Device* device);
    std::uint8_t In(std::uint16_t port) {
        Device* device = Claimant(port);
        if (!device) return 0xFF;
        InsideScope inside(*this);
        // A read may lower a request but never makes one deliverable (a device that raises
        // its line tells the controllers, which note it with RequestsChanged).
        return device->In(port);
    }
    void Out(std::uint16_t port, std::uint8_t value) {
        Device* device = Claimant(port);
        if (!device) return;
        InsideScope inside(*this);
        // A write may start the device on something new (a character to send).
        device->Out(port, value);
        due_ = std::min(due_, device->NextEventAfterOut(port));
    }
    // Devices owned by the machine (UARTs, PICs, adapter...), kept alive until Reset.
    template <class T, class... A>
    T& Own(A&&... args) {
        auto p = std::make_unique<T>(std::forward<A>(args)...);
        T& ref = *p;
        owned_.push_back(std::move(p));
        return ref;
    }
    // Devices that have time-driven state register here to be caught up and asked for
    // their next event (in addition to any ports they claim).
    void AddTimed(Device* device) { timed_.push_back(device); }

    // Delivers pending interrupt requests (set by pic.cpp): called at service points
    // while the interrupt flag is set.
    std::function<void()> deliver_interrupts;
    // Timed sources that are not devices (keyboard script, line scripts, live lines).
    struct EventSource {
        std::function<Nanos()> next_event;
        std::function<void(Nanos)> catch_up;
        // When catch_up must run next, for a source whose catch_up is due more often than
        // its next_event says (a periodic check); unset: next_event.
        std::function<Nanos()> next_due = nullptr;
        int id = 0;  // set by AddEventSource
    };
    // Returns an id for RemoveEventSource (a source that goes before the machine does).
    int AddEventSource(EventSource source) {
        source.id = next_source_id_++;
        sources_.push_back(std::move(source));
        return sources_.back().id;
    }
    void RemoveEventSource(int id) {
        std::erase_if(sources_, [id](const EventSource& s) { return s.id == id; });
    }
    // Real clock only: how the host waits while the foreground only polls, until machine
    // time `until` or until something arrives (a live line may replace it to wake early
    // on input). The default sleeps the host thread.
    std::function<void(Nanos until)> idle_wait;

    // ---- BIOS -----------------------------------------------------------------------
    using BiosHandler = std::function<void(platform::Regs&)>;
    void SetBios(std::uint8_t interrupt, BiosHandler handler) {
        bios_[interrupt] = std::move(handler);
    }
    void CallBios(std::uint8_t interrupt, platform::Regs& regs);

    // ---- host interrupt handlers ------------------------------------------------------
    // Far pointers into segment kHostHandlerSeg name host functions: offset k calls
    // host handler k. The four serial entries are offsets 0..3.
    static constexpr std::uint16_t kHostHandlerSeg = 0xF800;
    using HostHandler = std::function<void()>;
    // Runs the handler that a vector names, as a CPU does for an interrupt: with the
    // interrupt flag cleared and restored afterwards. A vector that names no host handler
    // does nothing here and gives false; for hardware interrupts the controller pair
    // (pic.cpp) then runs the BIOS's default handler, which masks the line and ends the
    // interrupt.
    bool RunVector(std::uint8_t vector);
    platform::FarPtr AddHostHandler(HostHandler handler);
    // True when the vector names a host handler (a program hooked it); otherwise it is
    // the BIOS's own default handler.
    bool VectorHooked(std::uint8_t vector);

    // ---- the program's prompts -------------------------------------------------------
    // The program running on the machine shows a prompt and now waits for its user's
    // answer (the host program hears it from the door). The machine keeps the time of each
    // prompt, in order: a scripted caller's prompt step waits for one.
    void NotePrompt() {
        prompts_.push_back(now_);
        NoteActivity();
    }
    const std::vector<Nanos>& Prompts() const { return prompts_; }

    // ---- parts that other parts look up -------------------------------------------
    PicPair* pics = nullptr;      // set by InstallPics
    VideoState* video = nullptr;  // set by InstallVideo
    Multitasker multitasker;      // set by InstallMultitasker; counts the slices given back
    std::array<Uart*, 8> com{};   // COM1..COM8 as InstallUarts made them (nullptr: none)
    // PC_TRACE, set by InstallTrace before the devices are made (trace.h); it outlives them.
    std::unique_ptr<Trace> trace;

private:
    // Consecutive polls without activity after which the foreground counts as waiting: the
    // virtual clock then jumps to the next event instead of stepping through idle time.
    static constexpr unsigned kIdlePolls = 64;
    // The same on the real clock while the interrupt flag is off, for a foreground that
    // polls with interrupts held off for long.
    static constexpr unsigned kIdlePollsMasked = 16 * kIdlePolls;
    void FullServicePoint(bool activity);
    void CatchUpTo(Nanos when);
    Nanos NextEvent() const;
    Nanos NextTick() const;  // the machine time at which the next tick begins
    // The earliest time a catch-up is needed (device events, the next tick, the sources'
    // checks), and the earliest one that may wake a sleeping host (Device::NextWake).
    Nanos NextDue() const;
    // The sources' next events and each timed device's, as device_next asks (the tick left
    // to the caller).
    Nanos Earliest(Nanos (Device::*device_next)() const) const;
    Nanos RealNow() const;
    // Real clock: brings the machine up to `real`, delivering interrupts at each event's
    // own time while the flag is set, as a PC takes them while its program is held up.
    void ReplayTo(Nanos real);
    // The foreground only polls: the virtual clock jumps to the next event, the real
    // clock's host sleeps until the next wake; then the machine catches up.
    void GoIdle();
    void UpdateTicks();
    struct InsideScope {
        Pc& pc;
        explicit InsideScope(Pc& p) : pc(p) { ++pc.inside_; }
        ~InsideScope() { --pc.inside_; }
        InsideScope(const InsideScope&) = delete;
        InsideScope& operator=(const InsideScope&) = delete;
    };

    std::array<std::uint8_t, kMemorySize> memory_{};
    Nanos now_ = 0;
    Nanos step_ = 1000;  // 1 us of machine time per service point (virtual clock)
    bool virtual_clock_ = true;
    double speed_ = 1.0;
    std::uint64_t real_start_ns_ = 0;
    std::uint32_t start_ticks_ = 0;
    std::uint32_t last_tick_value_ = 0;
    std::uint64_t total_ticks_seen_ = 0;
    Nanos next_tick_at_ = 0;  // machine time of the next tick; the count is current before it
    // Machine time at which the devices and sources next need a catch-up: until then a
    // service point only moves the clock. 0: at the next service point.
    Nanos due_ = 0;
    bool deliver_pending_ = true;  // a request may have become deliverable
    bool in_replay_ = false;
    int inside_ = 0;
    std::vector<std::pair<int, std::function<void()>>> service_end_;
    int next_service_end_ = 1;
    bool service_end_wanted_ = false;
    void RunServiceEnd();
    unsigned idle_polls_ = 0;
    // Real clock: service points since the host's clock was last read, and that reading.
    static constexpr unsigned kUnclockedPoints = 8;
    unsigned unclocked_ = 0;
    Nanos last_real_ = 0;
    bool iflag_ = true;

    struct Claimed {
        std::uint16_t first, count;
        Device* device;
    };
    std::vector<Claimed> claims_;
    // Which device answers each port, rebuilt from claims_ at every claim and release: a
    // block of 256 ports that nobody claims has no table.
    using PortPage = std::array<Device*, 256>;
    std::array<std::unique_ptr<PortPage>, 256> port_pages_{};
    void RebuildPorts();
    Device* Claimant(std::uint16_t port) const {
        const PortPage* page = port_pages_[port >> 8].get();
        return page ? (*page)[port & 0xFF] : nullptr;
    }
    std::vector<Device*> timed_;
    std::vector<EventSource> sources_;
    int next_source_id_ = 1;
    std::vector<std::unique_ptr<Device>> owned_;
    std::array<BiosHandler, 256> bios_{};
    std::vector<HostHandler> host_handlers_;
    std::vector<Nanos> prompts_;
};

// The one machine of this process. Reset builds a new, powered-on machine.
extern Pc* g_pc;
Pc& MakePc();
inline Pc& ThePc() { return g_pc ? *g_pc : MakePc(); }
void ResetPc();

}  // namespace host
