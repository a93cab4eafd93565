#include "platform/host/pc/multitasker.h"

#include "platform/host/pc/install.h"
#include "platform/host/pc/nocase.h"
#include "platform/host/pc/pc.h"

namespace host {

namespace {

struct KindName {
    const char* name;
    MultitaskerKind kind;
};
constexpr KindName kKinds[] = {
    {"none", MultitaskerKind::kNone},
    {"windows", MultitaskerKind::kWindows},
    {"windows386", MultitaskerKind::kWindows386},
    {"desqview", MultitaskerKind::kDesqview},
};

constexpr std::uint16_t kWindowsVersion = 0x0A03;   // AL = 3, AH = 10: Windows 3.10
constexpr std::uint8_t kWindows386Running = 0xFF;   // Windows/386 2.x
constexpr std::uint16_t kDesqviewVersion = 0x0234;  // BH.BL: 2.52
constexpr std::uint16_t kDosSeg = 0x0070;           // where DOS's resident part begins

void SetAl(platform::Regs& regs, std::uint8_t al) { regs.ax = platform::Regs::Pair(regs.ah(), al); }

// A release of the time slice: the program has nothing to do until the next event.
void Idle(Pc& pc) { pc.WaitForEvent(); }

bool Multiplex(Pc& pc, MultitaskerKind kind, platform::Regs& regs) {
    if (regs.ax == 0x1680) {
        ++pc.multitasker.calls.multiplex;
        if (kind != MultitaskerKind::kWindows) return true;  // DOS: AL stays 80h
        SetAl(regs, 0x00);
        Idle(pc);
        return true;
    }
    if (regs.ax == 0x1600) {
        if (kind == MultitaskerKind::kWindows) regs.ax = kWindowsVersion;
        if (kind == MultitaskerKind::kWindows386) SetAl(regs, kWindows386Running);
        return true;  // DOS: AL stays 00h, no enhanced mode
    }
    return false;
}

}  // namespace

void InstallMultitasker(Pc& pc, const MachineConfig& settings) {
    pc.multitasker = Multitasker{settings.multitasker, {}};
    // DOS's own handlers of the multiplex and idle interrupts: a program checks that the
    // vector is set before it calls through it.
    for (std::uint8_t vector : {std::uint8_t{0x28}, std::uint8_t{0x2F}}) {
        std::uint8_t* p = pc.Linear(0, static_cast<std::uint16_t>(vector * 4));
        p[0] = vector;  // offset: one entry a vector in DOS's segment
        p[1] = 0;
        p[2] = static_cast<std::uint8_t>(kDosSeg);
        p[3] = static_cast<std::uint8_t>(kDosSeg >> 8);
    }
}

bool ParseMultitasker(std::string_view name, MultitaskerKind& kind) {
    for (const KindName& k : kKinds) {
        if (EqualNoCase(name, k.name)) {
            kind = k.kind;
            return true;
        }
    }
    return false;
}

std::string MultitaskerNames() {
    std::string names;
    for (const KindName& k : kKinds) names += std::string(names.empty() ? "" : ", ") + k.name;
    return names;
}

bool AnswerMultitasker(Pc& pc, std::uint8_t interrupt, platform::Regs& regs) {
    const MultitaskerKind kind = pc.multitasker.kind;
    switch (interrupt) {
        case 0x2F:
            return Multiplex(pc, kind, regs);
        case 0x15:
            if (regs.ax != 0x1000 || kind != MultitaskerKind::kDesqview) return false;
            ++pc.multitasker.calls.desqview;
            Idle(pc);
            return true;
        case 0x21:
            // Set date: the machine's DOS keeps the host's date and refuses every new one,
            // which is also bare DOS's answer to the check for DESQview.
            if (regs.ah() != 0x2B) return false;
            if (kind == MultitaskerKind::kDesqview && regs.cx == 0x4445 && regs.dx == 0x5351) {
                regs.ax = 0;
                regs.bx = kDesqviewVersion;
            } else {
                SetAl(regs, 0xFF);
            }
            return true;
        case 0x28:
            // DOS idle: DOS itself only calls its resident programs' hooks.
            ++pc.multitasker.calls.dos_idle;
            Idle(pc);
            return true;
        default:
            return false;
    }
}

}  // namespace host
