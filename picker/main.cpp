// The program proper: start-up in its fixed order, then one random screen of the variant's
// set shown in its three renditions.
#include "door/display.h"
#include "door/input.h"
#include "door/output.h"
#include "door/port.h"
#include "door/startup.h"
#include "door/state.h"
#include "door/util.h"
#include "picker/random.h"
#include "picker/usage.h"
#include "picker/variant.h"
#include "platform/dos.h"
#include "platform/runtime.h"
#include "platform/visit.h"
#include "serial/startup.h"
#include "video/screen.h"

namespace platform {

namespace {

// Reads how many screens the set has, shows it and the number drawn, and returns that
// number. Out of line, so that its texts are off the stack before the display starts.
[[gnu::noinline]] std::uint16_t DrawPick() {
    Text how_many_arg = ParamStr(3);
    std::int32_t how_many = door::TextToLong(how_many_arg);
    ConWriteLn(door::LongToText(how_many) + how_many_arg);

    DosTime now = DosGetTime();
    std::uint32_t seed = picker::SeedFromTime(now.hour, now.minute, now.second, now.hundredths);
    std::uint16_t pick = picker::Draw(seed, static_cast<std::uint16_t>(how_many));
    ConWriteLn(door::LongToText(pick));
    return pick;
}

}  // namespace

void ProgramMain() {
    picker::UsageCheck();
    video::DetectScreen();
    serial::StartPortOps();
    serial::StartUartDriver();
    door::DoorInit();

    std::uint16_t pick = DrawPick();
    // Each text is built in place: this frame lies under the whole display.
    const Text base = picker::ScreenBase(ParamStr(2), picker::kVariant.prefix, pick);
    NoteVisit(VisitNote::kScreenDrawn, pick, &base);
    for (std::string_view extension : picker::kRenditions) {
        Text name = base;
        name += extension;
        door::DisplayFile(name, true);
    }

    // The sysop's keys pressed during the screens are carried out now (Alt-X ends the door
    // through its exit step, F1 chats, a macro is sent), as they would be at a prompt.
    door::ServeHeldKeys();
    // Let the caller receive the screen's last bytes before the port is closed at program
    // end, as the door's own exit step does; the door record is not written on this road
    // unless the caller hung up meanwhile. The capture file is closed by its exit step.
    if (!door::DoorInfo.LocalMode()) door::DrainForCaller();
    door::WatchCarrier();
    Halt(0);
}

}  // namespace platform
