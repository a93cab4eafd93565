// The output channel: every byte for the caller goes through SendRemote (port and capture
// file); WriteBoth adds the local copy by direct video writes at the tracked cursor, and
// the echo and erasure of typed text go to both sides.
#include "door/output.h"

#include "door/ansi.h"
#include "door/chars.h"
#include "door/input.h"
#include "door/local.h"
#include "door/port.h"
#include "door/startup.h"
#include "door/state.h"
#include "platform/runtime.h"
#include "serial/ops.h"

namespace door {

namespace {

constexpr std::uint16_t kDrainTicks = 100;  // about 5.5 seconds

// The one wait for room in the transmit buffer: when it has less than `needed`, up to 100
// ticks for it to empty. On a line that holds the transmitter while the caller's side is
// full (platform::g_line_holds_transmitter) the wait lasts until there is room: a slow
// caller gets every byte, the carrier, the time limit, the idle limit and the sysop's exit
// keys still end it, and the sysop's other keys are served (WatchSysop).
void WaitForRoom(std::uint16_t needed) {
    if (serial::OutputFree(DoorPort) >= needed) return;
    // The wait stops when the carrier drops (the port's AbortCheck): the caller is gone,
    // and the door ends rather than fill a dead line.
    DrainDoorPort(DoorPort, kDrainTicks);
    WatchCarrier();
    WatchTimeLimit();
    if (!platform::g_line_holds_transmitter) return;
    while (serial::OutputFree(DoorPort) < needed) {
        WatchCarrier();
        WatchTimeLimit();
        WatchIdleAndSysop();
        platform::WaitIdle();
    }
}

}  // namespace

void DrainForCaller() {
    DrainDoorPort(DoorPort, kDrainTicks);
    if (!platform::g_line_holds_transmitter || DoorInfo.LocalMode() || DoorPort == nullptr) return;
    // A held line: the rest goes to a caller who is still there and has time left.
    while (serial::PortStatus != 0 && serial::CarrierDetect(DoorPort) && SecondsLeft() > 0) {
        // The screen is whole: a chat or a macro goes after it.
        WatchSysop();
        ServeKeysHeldForRoom();
        platform::WaitIdle();
        DrainDoorPort(DoorPort, kDrainTicks);
    }
}

namespace {

// Sends the first of n bytes to the caller: a backspace, or as many of the bytes before
// the next one as the transmit buffer takes, after a wait for room when it has none.
// Returns how many went (at least one: a byte that still finds no room goes to PutChar,
// which drops it and reports the full buffer).
std::size_t SendSome(const char* text, std::size_t n) {
    if (DoorInfo.LocalMode() || DoorPort == nullptr) return n;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text);
    if (bytes[0] == kBackspace) {
        // A bare 8 only moves the caller's cursor; 8, 32, 8 also erases, so a backspace
        // waits for room for all three bytes.
        WaitForRoom(3);
        serial::PutChar(DoorPort, kBackspace);
        serial::PutChar(DoorPort, ' ');
        serial::PutChar(DoorPort, kBackspace);
        return 1;
    }
    std::uint16_t k = 1;
    while (k < n && bytes[k] != kBackspace) ++k;
    std::uint16_t sent = serial::PutBlock(DoorPort, bytes, k);
    if (sent == 0) {
        WaitForRoom(1);
        sent = serial::PutBlock(DoorPort, bytes, k);
    }
    if (sent == 0) {
        serial::PutChar(DoorPort, bytes[0]);
        sent = 1;
    }
    return sent;
}

void Capture(std::string_view text) {
    if (!DoorInfo.CaptureOn()) return;
    platform::WriteText(CaptureFile, text);
    // A capture that cannot be written (a full disk) is switched off; the visit goes on.
    if (TakeCaptureFailure()) SwitchOffCapture();
}

}  // namespace

void SendRemote(std::string_view text) {
    if (!text.empty()) ++TextsSent;
    for (std::size_t i = 0; i < text.size();) i += SendSome(text.data() + i, text.size() - i);
    Capture(text);
}

void WriteBoth(std::string_view text) {
    // The local screen follows each stretch as it goes out.
    if (!text.empty()) ++TextsSent;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t k = SendSome(text.data() + i, text.size() - i);
        ShowLocalRun(text.data() + i, k);
        i += k;
    }
    Capture(text);
}

void EchoText(const platform::Text& text) {
    SendRemote(text);
    for (std::size_t i = 0; i < text.Size(); ++i) AnsiChar(text[i]);
    CurCol = platform::WhereX();
    CurRow =
        static_cast<std::uint8_t>(platform::WhereY() + (DoorInfo.StatusLineOn() ? kStatusRows : 0));
}

void EchoTextLn(const platform::Text& text) { EchoText(text + "\r\n"); }

void EraseBack(std::uint8_t count) {
    static constexpr std::string_view kErase = "\b \b";
    for (std::uint8_t k = 0; k < count; ++k) {
        platform::ConWrite(kErase);
        SendRemote(kErase);
    }
    CurCol = platform::WhereX();
}

}  // namespace door
