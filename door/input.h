// Key input with the call clock, the carrier watch, the idle limit and the sysop keys.
#pragma once

#include <cstdint>

#include "door/keyqueue.h"
#include "door/state.h"
#include "platform/text.h"

namespace door {

char PollKey();
// The carrier watch of PollKey for the door's other long stretches (a screen being sent,
// the wait for room on the line, the picker's end): when the caller is gone, CarrierLost
// is set and the door ends through its exit step with exit code 0. Nothing for a local
// call.
void WatchCarrier();
[[noreturn]] void EndOnCarrierLoss();
// The time limit of PollKey for the same stretches: when the caller's time has run out,
// the door ends as PollKey ends it (the record saying no time left).
void WatchTimeLimit();
// The idle limit and the sysop's keys for a wait that reads no keys otherwise (the wait for
// room on a held line), through WatchSysop.
void WatchIdleAndSysop();
// The sysop's keys in such a wait, which may come between two bytes of one text, with those
// the display's abort poll held before it, in order: the keys that send nothing to the
// caller (the exit keys, the time keys, the status line, the switches, the capture) are
// carried out at once; a key that sends to the caller (F1's chat, a macro) is held for
// ServeKeysHeldForRoom, a typed key for the next polls, and the keys behind either wait
// with it. Alt-X and Alt-H end the door at once, even behind held keys.
void WatchSysop();
// Carries out the sysop's keys that WatchSysop held, once the text that was on its way has
// gone whole (the display, after each line of a screen; the end's drain).
void ServeKeysHeldForRoom();
// Capture off, as Alt-C turns it off, after a write to it failed: the status line shows
// it, and the visit is told.
void SwitchOffCapture();
// One local key, whole: 0 and the scan code for an extended key.
HeldKey ReadLocalKey();
// Polls until the sysop's keys held during a screen have been served.
void ServeHeldKeys();
platform::Text EditLine(const platform::Text& line, char key, std::uint8_t max_length);
void AdjustTime(std::int16_t seconds);
// The BIOS tick count for the door's stamps. StartCallClock (at start-up) begins watching
// for the clock being set back; from then on each reading moves the stamps back with it.
std::uint32_t StartCallClock();
std::uint32_t CallClockTicks();
std::int32_t ElapsedSeconds(const std::uint32_t& start_tick);
std::int32_t SecondsLeft();
std::int32_t IdleSecondsLeft();
std::int32_t SecondsToStatusRefresh();

}  // namespace door
