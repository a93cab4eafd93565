// int 16h over a buffer of (scan code, character) pairs, and the PC_KEYS script that
// types into it in machine time.
#include "platform/host/pc/keyboard.h"

#include <cmath>
#include <deque>
#include <stdexcept>

#include "platform/host/pc/install.h"
#include "platform/host/pc/keyscript.h"
#include "platform/host/pc/pc.h"

namespace host {

namespace {

struct Keyboard {
    std::deque<KeyStroke> buffer;
    // The script's keys still to come, each with the wait before it.
    struct Pending {
        Nanos delay;
        KeyStroke key;
    };
    std::deque<Pending> script;
    // Keys the sysop's terminal gave faster than the program reads them (a fast typist, a
    // paste): held here and fed into the buffer in their order as it has room.
    std::deque<KeyStroke> typed;
    Nanos head_ready = 0;  // when the first pending key may go into the buffer
    Nanos last_release = 0;
    bool head_armed = false;
};

Keyboard& Kbd() {
    static Keyboard k;
    return k;
}

Nanos NowOrZero() { return ThePc().Now(); }

void ArmHead(Nanos from) {
    Keyboard& k = Kbd();
    k.head_armed = !k.script.empty();
    if (k.head_armed) k.head_ready = from + k.script.front().delay;
}

// Moves the script's keys whose time has come into the buffer while it has room.
void Release(Nanos now) {
    Keyboard& k = Kbd();
    bool any = false;
    while (!k.typed.empty() && k.buffer.size() < kKeyBufferRoom) {
        k.buffer.push_back(k.typed.front());
        k.typed.pop_front();
        any = true;
    }
    while (k.head_armed && k.head_ready <= now && k.buffer.size() < kKeyBufferRoom) {
        k.buffer.push_back(k.script.front().key);
        k.script.pop_front();
        k.last_release = k.head_ready;
        ArmHead(k.last_release);
        any = true;
    }
    if (any) ThePc().NoteActivity();
}

Nanos NextRelease() {
    const Keyboard& k = Kbd();
    if (!k.head_armed || k.buffer.size() >= kKeyBufferRoom) return kNever;
    return k.head_ready;
}

// A key held back by a full buffer goes in once the program has read one; the waits
// after it count from then.
void KeyTaken(Nanos now) {
    Keyboard& k = Kbd();
    if (k.head_armed && k.head_ready < now) k.head_ready = now;
    Release(now);
    ThePc().Reschedule();  // a full buffer may have held the script's next key back
}

constexpr Nanos kLongestKeyWait = 3600ull * kNanosPerSecond;
void InstallBios(Pc& pc) {
    pc.SetBios(0x16, [](platform::Regs& r) {
        Pc& m = ThePc();
        Keyboard& k = Kbd();
        switch (r.ah()) {
            case 0x00:
            case 0x10: {
                // Waits for a key, as the BIOS does with interrupts enabled. On the virtual
                // clock nothing but a script types, so a wait that outlasts a machine hour
                // with no script left would never end: it is reported instead.
                const Nanos give_up = m.Now() + kLongestKeyWait;
                while (k.buffer.empty()) {
                    m.ServicePoint(false);
                    if (m.VirtualClock() && !k.head_armed && m.Now() > give_up)
                        throw std::runtime_error("int 16h: waiting for a key that nothing types");
                }
                KeyStroke key = k.buffer.front();
                k.buffer.pop_front();
                r.ax = platform::Regs::Pair(key.scan, key.character);
                KeyTaken(m.Now());
                break;
            }
            case 0x01:
            case 0x11:
                r.zero = k.buffer.empty();
                if (!r.zero)
                    r.ax = platform::Regs::Pair(k.buffer.front().scan, k.buffer.front().character);
                break;
            case 0x02:
            case 0x12:
                r.ax = static_cast<std::uint16_t>(r.ax & 0xFF00);  // no shift key held
                break;
            case 0x05:  // store a key as if typed
                if (k.buffer.size() < kKeyBufferRoom) {
                    k.buffer.push_back({r.ch(), r.cl()});
                    r.ax = static_cast<std::uint16_t>(r.ax & 0xFF00);
                } else {
                    r.ax = static_cast<std::uint16_t>((r.ax & 0xFF00) | 1);
                }
                break;
            default:
                break;
        }
    });
}

}  // namespace

void PushKey(std::uint8_t scan, std::uint8_t character) {
    Keyboard& k = Kbd();
    k.typed.push_back({scan, character});
    Release(ThePc().Now());
}

bool KeyWaiting() { return !Kbd().buffer.empty(); }

bool QueueKeyScript(const std::string& script, std::string& error) {
    std::vector<ScriptStep> steps;
    if (!ParseKeyScript(script, steps, error)) return false;
    Keyboard& k = Kbd();
    bool was_idle = !k.head_armed;
    Nanos delay = 0;
    for (const ScriptStep& s : steps) {
        if (s.kind == ScriptStep::Kind::kWait) {
            delay +=
                static_cast<Nanos>(std::llround(s.seconds * static_cast<double>(kNanosPerSecond)));
        } else if (s.kind == ScriptStep::Kind::kKey) {
            k.script.push_back({delay, s.key});
            delay = 0;
        }
    }
    if (was_idle) ArmHead(NowOrZero());
    Release(NowOrZero());
    ThePc().Reschedule();
    return true;
}

void InstallKeyboard(Pc& pc, const MachineConfig& settings) {
    Kbd() = Keyboard{};
    InstallBios(pc);
    pc.AddEventSource({[] { return NextRelease(); }, [](Nanos now) { Release(now); }});
    std::string error;
    if (!settings.keys.empty() && !QueueKeyScript(settings.keys, error))
        throw std::invalid_argument("PC_KEYS: " + error);
}

}  // namespace host
