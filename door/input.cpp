// Key input: one non-blocking poll of the caller's line and the local keyboard that also
// watches the carrier, the caller's time and idleness, and carries out the sysop's keys.
#include "door/input.h"

#include "door/chars.h"
#include "door/chat.h"
#include "door/colorcode.h"
#include "door/output.h"
#include "door/port.h"
#include "door/startup.h"
#include "door/state.h"
#include "door/status.h"
#include "door/util.h"
#include "platform/machine.h"
#include "platform/runtime.h"
#include "platform/visit.h"
#include "serial/serial.h"

namespace door {

namespace {

constexpr std::int32_t kWarningSeconds = 120;
constexpr std::int16_t kTimeStep = 300;

// A terminal sends the rest of a cursor-key sequence right behind the ESC; even at 300
// bits per second the two bytes take under 70 ms. Half a second covers a slow line or
// a busy network path, while a lone ESC the caller typed costs the caller only that.
constexpr std::int32_t kEscTailTicks = 9;

// Scan codes of the sysop's extended keys (BIOS int 16h, AL = 0).
namespace scan {
constexpr std::uint8_t kF1 = 0x3B, kF10 = 0x44;
constexpr std::uint8_t kPgUp = 0x49, kPgDn = 0x51;
constexpr std::uint8_t kShiftF1 = 0x54, kShiftF10 = 0x5D;
constexpr std::uint8_t kCtrlF1 = 0x5E, kCtrlF10 = 0x67;
constexpr std::uint8_t kAltA = 0x1E, kAltS = 0x1F, kAltC = 0x2E, kAltF = 0x21, kAltQ = 0x10;
constexpr std::uint8_t kAltH = 0x23, kAltX = 0x2D;
}  // namespace scan

[[noreturn]] void EndDoor(platform::VisitNote why, std::int32_t value = 0) {
    platform::NoteVisit(why, value);
    DoorExit();
    platform::Halt(0);
}

// The caller's next byte: one the display's abort poll (or an earlier poll) held first,
// then the line's. False when there is none.
bool NextCallerByte(char& byte) {
    if (!HeldCallerKeys.Empty()) {
        byte = HeldCallerKeys.Pop().ch;
        return true;
    }
    if (!serial::CharReady(DoorPort)) return false;
    std::uint8_t b = 0;
    serial::GetChar(DoorPort, b);
    byte = static_cast<char>(b);
    return true;
}

// The sysop's next key: a held one first, then the keyboard's. False when there is none.
bool NextLocalKey(HeldKey& key) {
    if (!HeldLocalKeys.Empty()) {
        key = HeldLocalKeys.Pop();
        return true;
    }
    if (!platform::KeyPressed()) return false;
    key = ReadLocalKey();
    return true;
}

// Drops the two bytes of a cursor-key sequence behind a caller's ESC. Waits a bounded
// moment for each; when they do not come the ESC stands alone. The carrier stays watched
// during the wait, and the time checks of the poll follow right after it.
void DropEscTail() {
    serial::TickTimer timer;
    serial::StartTimer(timer, kEscTailTicks);
    for (int dropped = 0; dropped < 2;) {
        if (!CarrierUp()) EndOnCarrierLoss();
        char ignored = 0;
        if (NextCallerByte(ignored)) {
            ++dropped;
        } else if (serial::TimerExpired(timer)) {
            return;
        } else {
            platform::WaitIdle();
        }
    }
}

void SwitchesChanged() {
    if (DoorInfo.StatusLineOn()) DrawStatus(StatusMode::kSwitches);
}

void ToggleStatusLine() {
    std::uint8_t x = platform::WhereX();
    std::uint8_t y = platform::WhereY();
    std::uint8_t& on = DoorInfo.FlagByte(info::kStatusLineOn);
    if (on != 0) {
        on = 0;
        platform::Window(1, 1, 80, 25);
        DrawStatus(StatusMode::kOff);
        platform::GotoXY(x, static_cast<std::uint8_t>(y + 2));
    } else {
        on = 1;
        RestoreWindow();
        DrawStatus(StatusMode::kBlank);
        DrawStatus(StatusMode::kAll);
        // A row of 1 or 2 lies above the narrowed window: the console ignores the move.
        platform::GotoXY(x, static_cast<std::uint8_t>(y - 2));
        // The door's own writes go where the tracked cursor is: left in the panel's rows
        // they would draw over it.
        if (CurRow < 3) CurRow = 3;
    }
}

void ToggleCapture() {
    std::uint8_t& on = DoorInfo.FlagByte(info::kCaptureOn);
    Toggle(on);
    if (on != 0) {
        OpenCaptureFile();
    } else {
        platform::CloseText(CaptureFile);
    }
    SwitchesChanged();
}

}  // namespace

void SwitchOffCapture() {
    DoorInfo.SetFlag(info::kCaptureOn, false);
    platform::CloseText(CaptureFile);
    TakeCaptureFailure();  // the close's own try to write what was left
    platform::NoteVisit(platform::VisitNote::kCaptureFailed);
    SwitchesChanged();
}

namespace {

void SendMacro(int k) {
    WriteColor(BbsConfig.SysopMacro(k));
    SysopInterrupt = true;
}

void SysopKey(std::uint8_t code) {
    if (code >= scan::kShiftF1 && code <= scan::kShiftF10) {
        SendMacro(code - scan::kShiftF1 + 1);
        return;
    }
    if (code >= scan::kCtrlF1 && code <= scan::kCtrlF10) {
        SendMacro(code - scan::kCtrlF1 + 11);
        return;
    }
    switch (code) {
        case scan::kF1:
            SysopInterrupt = true;
            ChatActive = !ChatActive;
            SysopChat();
            SysopInterrupt = true;
            break;
        case scan::kF10:
            ToggleStatusLine();
            break;
        case scan::kPgUp:
            AdjustTime(kTimeStep);
            break;
        case scan::kPgDn:
            AdjustTime(-kTimeStep);
            break;
        case scan::kAltA: {
            const char* mode = AnsiGraphics() ? "ASC" : "ANS";
            for (int i = 0; i < 4; ++i) GraphicsMode[i] = mode[i];
            SwitchesChanged();
            break;
        }
        case scan::kAltS:
            Toggle(DoorInfo.FlagByte(info::kFlagS));
            SwitchesChanged();
            break;
        case scan::kAltC:
            Toggle(DoorInfo.FlagByte(info::kFlagC));
            SwitchesChanged();
            break;
        case scan::kAltF:
            Toggle(DoorInfo.FlagByte(info::kFlagF));
            SwitchesChanged();
            break;
        case scan::kAltQ:
            ToggleCapture();
            break;
        case scan::kAltH:
        case scan::kAltX:
            EndDoor(platform::VisitNote::kSysopEnded, code);
        default:
            // Home, the arrows, End and every key the table does not know: swallowed.
            break;
    }
}

}  // namespace

char PollKey() {
    SysopInterrupt = false;
    char key = 0;
    bool from_caller = false;

    if (!DoorInfo.LocalMode()) {
        if (!CarrierUp()) EndOnCarrierLoss();
        if (NextCallerByte(key)) {
            from_caller = true;
            LastKeyLocal = false;
            if (key == kEsc) DropEscTail();
        }
    }

    HeldKey local;
    if (NextLocalKey(local)) {
        // The caller's byte is not lost: it is the next poll's.
        if (from_caller && key != 0) HeldCallerKeys.PushFront(HeldKey{key, 0});
        key = local.ch;
        LastKeyLocal = true;
        if (key == kEsc && ChatActive) {
            SysopInterrupt = true;
            ChatActive = false;
            SysopChat();
        } else if (key == 0) {
            SysopKey(local.scan);
        }
    }

    if (key != 0) LastKeyTick = CallClockTicks();

    if (SecondsLeft() <= 0) EndDoor(platform::VisitNote::kTimeUsedUp);
    if (SecondsLeft() <= kWarningSeconds && !TimeWarningShown) {
        TimeWarningShown = true;
        WriteColor("\r\n");
        WriteColor("Warning only 2 minutes left!!!");
        WriteColor("\r\n\n");
    }
    if (SecondsLeft() > kWarningSeconds && TimeWarningShown) TimeWarningShown = false;
    if (IdleSecondsLeft() <= 0) EndDoor(platform::VisitNote::kIdleLimit);
    if (SecondsToStatusRefresh() <= 0) {
        if (DoorInfo.StatusLineOn()) DrawStatus(StatusMode::kTimeLeft);
        LastStatusTick = CallClockTicks();
    }
    // Every waiting loop polls here: a pass that brought nothing gives the rest of its time
    // slice to a multitasking host, or halts until the next interrupt.
    if (key == 0) platform::WaitIdle();
    return key;
}

void WatchCarrier() {
    if (!DoorInfo.LocalMode() && DoorPort != nullptr && !CarrierUp()) EndOnCarrierLoss();
}

namespace {

// The sysop's keys that send nothing to the caller: the time keys, the status line, the
// switches, the capture and the exit keys. The wait for room carries them out at once,
// between any two of the caller's bytes.
bool QuietSysopKey(const HeldKey& key) {
    if (key.ch != 0) return false;
    switch (key.scan) {
        case scan::kF10:
        case scan::kPgUp:
        case scan::kPgDn:
        case scan::kAltA:
        case scan::kAltS:
        case scan::kAltC:
        case scan::kAltF:
        case scan::kAltQ:
        case scan::kAltH:
        case scan::kAltX:
            return true;
        default:
            return false;
    }
}

}  // namespace

void WatchIdleAndSysop() {
    if (IdleSecondsLeft() <= 0) EndDoor(platform::VisitNote::kIdleLimit);
    WatchSysop();
}

void WatchSysop() {
    if (!HeldLocalKeys.Full() && platform::KeyPressed()) {
        const HeldKey key = ReadLocalKey();
        if (key.ch == 0 && (key.scan == scan::kAltX || key.scan == scan::kAltH))
            EndDoor(platform::VisitNote::kSysopEnded, key.scan);
        HeldLocalKeys.Push(key);
    }
    // The held keys in order, those the display's abort poll took before the wait too: the
    // quiet ones now, up to one that sends to the caller (for ServeKeysHeldForRoom) or a
    // typed key (the next prompt's), which the keys behind it wait for.
    while (!HeldLocalKeys.Empty()) {
        const HeldKey key = HeldLocalKeys.Pop();
        if (!QuietSysopKey(key)) {
            HeldLocalKeys.PushFront(key);
            if (key.ch == 0) KeysHeldForRoom = true;
            return;
        }
        SysopKey(key.scan);
    }
}

void ServeKeysHeldForRoom() {
    if (!KeysHeldForRoom) return;
    KeysHeldForRoom = false;
    // The sysop's keys at the front of the queue; a typed key stops it, and it and those
    // behind it are the next prompt's.
    while (!HeldLocalKeys.Empty()) {
        const HeldKey key = HeldLocalKeys.Pop();
        if (key.ch != 0) {
            HeldLocalKeys.PushFront(key);
            return;
        }
        SysopKey(key.scan);
    }
}

void WatchTimeLimit() {
    if (SecondsLeft() <= 0) EndDoor(platform::VisitNote::kTimeUsedUp);
}

void EndOnCarrierLoss() {
    DoorInfo.SetCarrierLost(true);
    EndDoor(platform::VisitNote::kCarrierLost);
}

void ServeHeldKeys() {
    // Each poll takes one held key, and nothing a poll does holds a new one.
    while (!HeldLocalKeys.Empty()) PollKey();
}

HeldKey ReadLocalKey() {
    HeldKey key;
    key.ch = platform::ReadKey();
    // The console gives an extended key as 0, then its scan code, which is waiting by now.
    if (key.ch == 0) key.scan = static_cast<std::uint8_t>(platform::ReadKey());
    return key;
}

platform::Text EditLine(const platform::Text& line, char key, std::uint8_t max_length) {
    platform::Text result = line;
    auto code = static_cast<std::uint8_t>(key);
    if (key == kBackspace) {
        if (!result.Empty()) {
            result.Cut(result.Size() - 1);
            EchoText("\b \b");
        }
    } else if (code >= 32) {
        if (result.Size() < max_length) {
            result += key;
            platform::Text one;
            one += key;
            EchoText(one);
        }
    } else if (key == kCtrlX) {
        EraseBack(result.len);
        result.len = 0;
    }
    return result;
}

}  // namespace door
