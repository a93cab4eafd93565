// The time slice given back while the program waits: which host the program runs under,
// asked once at start-up through the BIOS call interface, and the one call of each pass
// (a halt until the next interrupt where no host answers).
#include "platform/machine.h"
#include "platform/runtime.h"

namespace platform {

namespace {

constexpr std::uint8_t kMultiplexInt = 0x2F;
constexpr std::uint8_t kDosInt = 0x21;
constexpr std::uint8_t kSystemInt = 0x15;
constexpr std::uint8_t kDosIdleInt = 0x28;

constexpr std::uint16_t kReleaseSlice = 0x1680;   // AL = 00h after it where supported
constexpr std::uint16_t kWindowsCheck = 0x1600;   // AL = 01h or FFh: Windows/386 2.x
constexpr std::uint16_t kDesqviewCheck = 0x2B01;  // set date with CX:DX = 'DE' 'SQ'
constexpr std::uint16_t kDesqviewPause = 0x1000;  // give up the rest of the slice
constexpr std::uint16_t kDesqviewCx = 0x4445;     // 'DE'
constexpr std::uint16_t kDesqviewDx = 0x5351;     // 'SQ'

SliceRelease g_release = SliceRelease::kNone;

std::uint8_t CallAl(std::uint8_t interrupt, std::uint16_t ax, std::uint16_t cx = 0,
                    std::uint16_t dx = 0) {
    Regs r;
    r.ax = ax;
    r.cx = cx;
    r.dx = dx;
    BiosCall(interrupt, r);
    return r.al();
}

SliceRelease Detect() {
    // A zero multiplex vector (DOS before 3.0) would send the call to 0000:0000.
    const bool multiplex = GetVector(kMultiplexInt) != 0;
    const std::uint8_t release = multiplex ? CallAl(kMultiplexInt, kReleaseSlice) : 0xFF;
    if (release == 0x00) return SliceRelease::kMultiplex;
    // Bare DOS refuses the date (month 53h) with AL = FFh; DESQview answers instead.
    if (CallAl(kDosInt, kDesqviewCheck, kDesqviewCx, kDesqviewDx) != 0xFF)
        return SliceRelease::kDesqview;
    // A Windows without the release call. Its check is trusted only from a multiplex that
    // kept AL at 80h for the release, as the call's own rule asks: DOSBox answers FFh to
    // both, which would read as Windows/386.
    if (release == 0x80) {
        const std::uint8_t windows = CallAl(kMultiplexInt, kWindowsCheck);
        if (windows == 0x01 || windows == 0xFF) return SliceRelease::kDosIdle;
    }
    return SliceRelease::kNone;
}

}  // namespace

void DetectMultitasker() { g_release = Detect(); }

SliceRelease TimeSliceRelease() { return g_release; }

bool ReleaseTimeSlice() {
    switch (g_release) {
        case SliceRelease::kMultiplex:
            CallAl(kMultiplexInt, kReleaseSlice);
            return true;
        case SliceRelease::kDesqview:
            CallAl(kSystemInt, kDesqviewPause);
            return true;
        case SliceRelease::kDosIdle:
            CallAl(kDosIdleInt, 0);
            return true;
        case SliceRelease::kNone:
            break;
    }
    return false;
}

void WaitIdle() {
    if (!ReleaseTimeSlice()) WaitForInterrupt();
}

}  // namespace platform
