// The key poll on the emulated machine: the four ways out and the record each writes
// back, the time keys, the two-minute warning, the caller's ESC sequences, a caller's
// byte meeting a local key, macros, swallowed keys, EditLine, the idle limit at its tick,
// and the clock set back and at midnight.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "door/input.h"
#include "door/records.h"
#include "door/state.h"
#include "platform/host/lines/scripted.h"
#include "platform/machine.h"
#include "tests/door/input_fixture.h"
#include "tools/support/caller_screen.h"

namespace inputtest {
namespace {

using door::info::kSecondsAllowed;

// ---- the ways out --------------------------------------------------------------------

struct ExitCase {
    const char* name;
    bool remote;
    std::int32_t seconds_allowed;
    const char* keys;    // local keys, queued after start-up
    const char* caller;  // the caller's script (remote calls)
    double ends_after;   // machine seconds after start-up, +-1
    std::int32_t left;   // SecondsAllowed written back, +-1
    bool carrier_lost;
    std::size_t flag;       // a DoorInfo flag that must read 1 in the record (0: none)
    const char* sent = "";  // all the caller is sent
};

void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

class WaysOut : public InputTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(WaysOut, EndTheDoorAndWriteTheRecordBack) {
    const ExitCase& c = GetParam();
    tree.info.SetInt32(kSecondsAllowed, c.seconds_allowed);
    Start({.remote = c.remote});
    Keys(c.keys);
    if (c.remote) CallerScript(c.caller);

    int code = PollFor(1000);
    double ended = SinceStart();

    EXPECT_EQ(code, 0);
    EXPECT_NEAR(ended, c.ends_after, 1.0);
    door::DoorInfoRecord rec = WrittenRecord();
    EXPECT_NEAR(rec.SecondsAllowed(), c.left, 1);
    EXPECT_EQ(rec.CarrierLost(), c.carrier_lost);
    if (c.flag != 0) {
        EXPECT_EQ(rec.Byte(c.flag), 1);
    }
    // Every way out is silent: the caller is sent nothing before the door ends.
    if (c.remote) {
        EXPECT_EQ(caller->Received(), c.sent);
    }
}

const ExitCase kExits[] = {
    {"CarrierLost", true, 1800, "", "wait:5 hangup", 5, 1795, true, 0},
    {"CarrierLostWhileTheSysopTypes", true, 1800, "wait:4 alt-s", "wait:5 hangup", 5, 1795, true,
     door::info::kFlagS},
    {"TimeUsedUp", false, 130, "", "", 130, 0, false, 0},
    {"TimeUsedUpRemote", true, 40, "", "wait:20 text:x", 40, 0, false, 0,
     "\r\nWarning only 2 minutes left!!!\r\n\n"},
    // Sysop keys do not count as the caller doing something.
    {"IdleLimit", false, 1800, "wait:100 alt-f wait:100 f10 wait:50 f10", "", 300, 1500, false,
     door::info::kFlagF},
    {"IdleAfterALocalKey", false, 1800, "wait:200 text:x", "", 500, 1300, false, 0},
    {"IdleAfterACallerKey", true, 1800, "", "wait:200 text:x", 500, 1300, false, 0},
    {"AltH", false, 1800, "wait:3 alt-h", "", 3, 1797, false, 0},
    {"AltX", true, 1800, "wait:3 alt-c alt-x", "", 3, 1797, false, door::info::kFlagC},
    // PgDn takes the time to 0 or below and the same poll ends the door.
    {"PgDnTakesTheLastMinutes", false, 250, "wait:2 pgdn", "", 2, -52, false, 0},
    {"PgUpThenTimeUsedUp", false, 60, "wait:30 pgup wait:200 text:x", "", 360, 0, false, 0},
    // The time sums stop at the 32-bit limits: PgUp at the top does not wrap to an ended call.
    {"PgUpAtTheTopStaysThere", false, 2147483600, "wait:2 pgup wait:1 alt-x", "", 3, INT32_MAX - 3,
     false, 0},
};

INSTANTIATE_TEST_SUITE_P(Poll, WaysOut, ::testing::ValuesIn(kExits),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the line that tells the caller is there (SPINCD) ------------------------------------

struct CarrierCase {
    const char* name;
    const char* spincd;
    host::ModemInputs line;  // the caller's modem lines at start (DCD, CTS, DSR, RI)
    void (*then)(host::ScriptedLine&);
    double ends_after;  // machine seconds after start-up, +-1
    bool carrier_lost;
};

void PrintTo(const CarrierCase& c, std::ostream* os) { *os << c.name; }

class CarrierLines : public InputTest, public ::testing::WithParamInterface<CarrierCase> {};

TEST_P(CarrierLines, EndTheCallOnTheLineTheSettingNames) {
    const CarrierCase& c = GetParam();
    Start({.remote = true, .line = c.line, .spincd = c.spincd});
    c.then(*caller);
    EXPECT_EQ(PollFor(400), 0);
    EXPECT_NEAR(SinceStart(), c.ends_after, 1.0);
    EXPECT_EQ(WrittenRecord().CarrierLost(), c.carrier_lost);
}

constexpr host::ModemInputs kConnected{true, true, true, false};
constexpr host::ModemInputs kNoCarrierWire{false, true, true, false};  // a null-modem cable
constexpr host::ModemInputs kNoSignals{false, false, false, false};

const CarrierCase kCarrierLines[] = {
    {"CarrierByDefault", "", kConnected,
     [](host::ScriptedLine& l) { l.WaitSeconds(5).Carrier(false); }, 5, true},
    {"DcdNamedIsTheDefault", "DCD", kConnected,
     [](host::ScriptedLine& l) { l.WaitSeconds(5).Carrier(false); }, 5, true},
    // DSR's drop is no hang-up on a carrier line; a line without DCD ends at once.
    {"DsrIgnoredByDefault", "", kConnected,
     [](host::ScriptedLine& l) { l.WaitSeconds(5).Dsr(false); }, 300, false},
    {"NoDcdEndsAtOnceByDefault", "", kNoCarrierWire, [](host::ScriptedLine&) {}, 0, true},
    {"UnknownValueKeepsTheCarrier", "CTS", kNoCarrierWire, [](host::ScriptedLine&) {}, 0, true},
    // DSR as the carrier: a line whose DCD never rises serves the caller until DSR drops.
    {"DsrHangUp", "DSR", kNoCarrierWire, [](host::ScriptedLine& l) { l.WaitSeconds(5).Dsr(false); },
     5, true},
    {"DsrInLowerCase", "dsr", kNoCarrierWire,
     [](host::ScriptedLine& l) { l.WaitSeconds(5).Dsr(false); }, 5, true},
    {"DsrIgnoresDcd", "DSR", kConnected,
     [](host::ScriptedLine& l) { l.WaitSeconds(5).Carrier(false); }, 300, false},
    // No signal at all: only the limits end the call.
    {"NoneEndsOnTheIdleLimit", "NONE", kNoSignals,
     [](host::ScriptedLine& l) { l.WaitSeconds(5).Carrier(false).Dsr(false); }, 300, false},
};

INSTANTIATE_TEST_SUITE_P(Poll, CarrierLines, ::testing::ValuesIn(kCarrierLines),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InputTest, PgDnEndsTheDoorInTheSamePoll) {
    tree.info.SetInt32(kSecondsAllowed, 300);
    Start();
    Keys("pgdn");
    EXPECT_EQ(Run([] { door::PollKey(); }), 0);
    EXPECT_LE(WrittenRecord().SecondsAllowed(), 0);
}

TEST_F(InputTest, TimeKeysMoveTheTimeLeftWithoutBounds) {
    tree.info.SetInt32(kSecondsAllowed, 1000);
    Start();
    Keys("pgup pgup pgdn");
    ASSERT_EQ(PollFor(1), -1);
    EXPECT_NEAR(door::SecondsLeft(), 1000 + 300 - 1, 1);
    door::AdjustTime(-32768);
    EXPECT_NEAR(door::SecondsLeft(), 1300 - 32768 - 1, 1);
    EXPECT_EQ(Run([] { door::PollKey(); }), 0);
}

TEST_F(InputTest, TimeLeftStopsAtTheBottomInsteadOfWrappingToTimeThatNeverRunsOut) {
    tree.info.SetInt32(kSecondsAllowed, INT32_MIN + 100);
    Start();
    door::AdjustTime(-300);
    EXPECT_EQ(door::DoorInfo.SecondsAllowed(), INT32_MIN);
    host::ThePc().Advance(10 * host::kNanosPerSecond);
    EXPECT_EQ(door::SecondsLeft(), INT32_MIN);
    EXPECT_EQ(Run([] { door::PollKey(); }), 0);
    EXPECT_EQ(WrittenRecord().SecondsAllowed(), INT32_MIN);
}

// ---- the two-minute warning --------------------------------------------------------------

TEST_F(InputTest, WarningComesOnceAt120SecondsAndAgainAfterPgUp) {
    const std::string warning = "\r\nWarning only 2 minutes left!!!\r\n\n";
    tree.info.SetInt32(kSecondsAllowed, 125);
    Start({.remote = true});
    // Ordinary keys now and then keep the idle limit away.
    Keys("wait:10 pgup wait:90 text:a wait:100 text:b wait:100 text:c");

    ASSERT_EQ(PollFor(4.5), -1);  // 121 seconds left or more
    EXPECT_EQ(Count(CallerBytes(), warning), 0u);
    ASSERT_EQ(PollFor(1.5), -1);
    EXPECT_EQ(Count(CallerBytes(), warning), 1u);
    // PgUp at 10 s brings 415 s left; 120 s are left again at 305 s.
    ASSERT_EQ(PollFor(297), -1);
    EXPECT_EQ(Count(CallerBytes(), warning), 1u);
    ASSERT_EQ(PollFor(5), -1);
    EXPECT_EQ(Count(CallerBytes(), warning), 2u);
    EXPECT_EQ(PollFor(200), 0);  // and the time runs out without another word
    EXPECT_EQ(Count(caller->Received(), warning), 2u);
}

// ---- keys from the caller ------------------------------------------------------------------

TEST_F(InputTest, CallerCursorKeyIsOneEscape) {
    Start({.remote = true});
    CallerScript("wait:1 text:a esc text:[B text:b esc text:[A");
    std::string keys;
    ASSERT_EQ(PollFor(3, &keys), -1);
    EXPECT_EQ(keys,
              "a\x1b"
              "b\x1b");
    EXPECT_FALSE(door::LastKeyLocal);
}

TEST_F(InputTest, LoneCallerEscapeComesBackWithinASecond) {
    Start({.remote = true});
    CallerScript("wait:1 esc wait:3 text:z");
    double got_esc = 0;
    ASSERT_EQ(PollUntil(
                  [&](char k) {
                      got_esc = SinceStart();
                      return k == 27;
                  },
                  5),
              -1);
    EXPECT_GT(got_esc, 1.0);
    EXPECT_LT(got_esc, 1.7);
    std::string keys;
    ASSERT_EQ(PollFor(4, &keys), -1);
    EXPECT_EQ(keys, "z");
}

TEST_F(InputTest, CarrierLostWhileWaitingForAnEscapeSequence) {
    Start({.remote = true});
    CallerScript("wait:1 esc hangup");
    std::string keys;
    EXPECT_EQ(PollFor(5, &keys), 0);
    EXPECT_EQ(keys, "");
    EXPECT_LT(SinceStart(), 1.7);
    EXPECT_TRUE(WrittenRecord().CarrierLost());
}

TEST_F(InputTest, CallerByteMeetingALocalKeyWaitsForTheNextPoll) {
    Start({.remote = true});
    caller->Send("a");
    host::ThePc().Advance(host::kNanosPerSecond / 20);  // the byte is in the receive buffer
    Keys("text:b");
    EXPECT_EQ(door::PollKey(), 'b');
    EXPECT_TRUE(door::LastKeyLocal);
    EXPECT_EQ(door::PollKey(), 'a');
    EXPECT_FALSE(door::LastKeyLocal);
    EXPECT_EQ(door::PollKey(), 0);
    EXPECT_FALSE(door::LastKeyLocal);  // kept through a poll that read nothing
}

// Start-up begins from the state before any visit: what an earlier door run in the same
// process left (a held caller byte or sysop key, a chat, an ANSI sequence half read) is gone.
TEST_F(InputTest, StartupForgetsWhatAnEarlierRunLeft) {
    door::HeldCallerKeys.Push({'z', 0});
    door::HeldLocalKeys.Push({0, 0x2D});  // Alt-X
    door::ChatActive = true;
    door::AnsiState = door::kAnsiSequence;
    door::LineCount = 9;
    Start();
    EXPECT_EQ(door::PollKey(), 0);
    EXPECT_FALSE(door::ChatActive);
    EXPECT_EQ(door::AnsiState, door::kAnsiNormal);
    EXPECT_EQ(door::LineCount, 0);
}

// ---- local keys ----------------------------------------------------------------------------

TEST_F(InputTest, ExtendedKeysAreSwallowedAndEscapeIsAKey) {
    Start();
    Keys("up down left right home end f5 alt-z text:q esc");
    std::string keys;
    ASSERT_EQ(PollFor(1, &keys), -1);
    EXPECT_EQ(keys, "q\x1b");
    EXPECT_TRUE(door::LastKeyLocal);
    EXPECT_FALSE(door::SysopInterrupt);
}

TEST_F(InputTest, MacrosAreSentAndInterruptTheWait) {
    auto macro = [&](int k, const char* text) {
        tree.config.SetString(door::cfg::kSysopMacros + door::cfg::kSysopMacroRoom * (k - 1),
                              door::cfg::kSysopMacroRoom, text);
    };
    macro(1, "Hello @X0Fthere");
    macro(10, "ten");
    macro(11, "eleven");
    macro(20, "twenty");
    tree.info.SetString(door::info::kGraphicsCode, door::info::kGraphicsCodeRoom, "ASC");
    Start({.remote = true});
    struct Step {
        const char* key;
        const char* sent;
    } steps[] = {{"shift-f1", "Hello there"},
                 {"shift-f10", "ten"},
                 {"ctrl-f1", "eleven"},
                 {"ctrl-f10", "twenty"},
                 {"shift-f2", ""}};
    for (const Step& s : steps) {
        std::string before = CallerBytes();
        Keys(s.key);
        EXPECT_EQ(door::PollKey(), 0) << s.key;
        EXPECT_TRUE(door::SysopInterrupt) << s.key;
        EXPECT_EQ(CallerBytes().substr(before.size()), s.sent) << s.key;
        door::PollKey();
        EXPECT_FALSE(door::SysopInterrupt) << "cleared by the next poll";
    }
}

TEST_F(InputTest, LocalCallNeverTouchesThePort) {
    Start();
    EXPECT_EQ(door::DoorPort, nullptr);
    Keys("text:k");
    std::string keys;
    ASSERT_EQ(PollFor(1, &keys), -1);
    EXPECT_EQ(keys, "k");
}

// ---- EditLine ------------------------------------------------------------------------------

struct EditCase {
    const char* name;
    std::string keys;  // applied one by one from an empty line
    std::uint8_t max;
    const char* line;
    std::string sent;  // as the capture file holds it
};

void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

class EditLineCases : public InputTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(EditLineCases, EditAndEcho) {
    const EditCase& c = GetParam();
    tree.info.SetFlag(door::info::kCaptureOn, true);
    Start();
    platform::Text line;
    for (char k : c.keys) line = door::EditLine(line, k, c.max);
    EXPECT_EQ(std::string(line.View()), c.line);
    EXPECT_EQ(Captured(), c.sent);
}

const EditCase kEdits[] = {
    {"MaximumLength", "abc", 2, "ab", "ab"},
    {"BackspaceOnEmptyLine", "\b", 5, "", ""},
    {"Backspace", "abc\b", 5, "ab", "abc\b \b"},
    {"CtrlXErasesTheLine", "hello\x18", 10, "", "hello\b \b\b \b\b \b\b \b\b \b"},
    {"ControlKeysAndEnterDoNothing", std::string("a\r\x01\x1b", 4) + std::string(1, '\0'), 10, "a",
     "a"},
    {"HighCharacters", "\xC8\xFF", 5, "\xC8\xFF", "\xC8\xFF"},
};

INSTANTIATE_TEST_SUITE_P(Poll, EditLineCases, ::testing::ValuesIn(kEdits),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InputTest, EditLineEchoesToTheCallersScreen) {
    Start({.remote = true});
    platform::Text line;
    for (char k : std::string("hellp\bo world\x18"
                              "ok"))
        line = door::EditLine(line, k, 20);
    EXPECT_EQ(std::string(line.View()), "ok");
    spintest::CallerScreen screen;
    screen.Feed(CallerBytes());
    EXPECT_EQ(screen.Row(1).substr(0, 12), "ok          ");
    EXPECT_EQ(screen.CursorColumn(), 3);
}

// ---- the idle limit and the clock ----------------------------------------------------------

// BIOS ticks since machine time 0 (the PIT's 1193182 Hz divided by 65536).
std::uint64_t TicksSinceTimeZero() {
    return static_cast<std::uint64_t>(static_cast<unsigned __int128>(host::ThePc().Now()) *
                                      1193182u / (65536ull * host::kNanosPerSecond));
}

// Moves machine time a millisecond past the start of the next BIOS tick, so a test that
// counts ticks has most of a tick before the count moves on.
void ToNextTick() {
    std::uint64_t next = TicksSinceTimeZero() + 1;
    auto edge = static_cast<host::Nanos>(
        (static_cast<unsigned __int128>(next) * 65536u * host::kNanosPerSecond + 1193181u) /
        1193182u);
    host::ThePc().Advance(edge - host::ThePc().Now() + 1'000'000);
}

TEST_F(InputTest, IdleLimitEndsTheDoorAtItsExactTick) {
    Start();
    ToNextTick();
    // 5459 ticks are 299 whole seconds of 18.2 ticks; 5460 are 300.
    door::LastKeyTick = platform::BiosTicks() - 5459;
    EXPECT_EQ(door::IdleSecondsLeft(), 1);
    EXPECT_EQ(Run([] { door::PollKey(); }), -1);
    door::LastKeyTick = platform::BiosTicks() - 5460;
    EXPECT_EQ(Run([] { door::PollKey(); }), 0);
    EXPECT_NEAR(WrittenRecord().SecondsAllowed(), 1800, 1);
}

// Sets the BIOS count to `ticks` now, as a sysop setting the clock does.
void SetClock(std::uint32_t ticks) {
    const std::int64_t day = platform::kTicksPerDay;
    std::int64_t start =
        static_cast<std::int64_t>(ticks) - static_cast<std::int64_t>(TicksSinceTimeZero() % day);
    host::ThePc().SetStartTicks(static_cast<std::uint32_t>((start % day + day) % day));
}

TEST_F(InputTest, ElapsedSecondsCountAMidnightOnlyForAFallOfMoreThanHalfADay) {
    struct Case {
        const char* what;
        std::uint32_t start, now;
        std::int32_t seconds;
    };
    constexpr std::uint32_t kDay = platform::kTicksPerDay, kHalf = kDay / 2;
    const Case cases[] = {
        {"ten seconds", 100000, 100182, 10},
        {"across midnight", kDay - 182, 182, 20},
        {"set back a minute", 100000, 100000 - 1092, 0},
        {"set back half a day", kHalf + 100, 100, 0},
        {"fall of just over half a day", kHalf + 101, 100, 43215},  // 786519 ticks
    };
    Start();
    for (const Case& c : cases) {
        ToNextTick();
        SetClock(c.now);
        ASSERT_EQ(platform::BiosTicks(), c.now) << c.what;
        EXPECT_EQ(door::ElapsedSeconds(c.start), c.seconds) << c.what;
    }
}

// The clock set back a minute during a call, before or after the count has passed the
// start-up's: the step counts as no time, so the idle limit still ends the call 300 s of
// machine time after start-up, with 300 s used. (Counted as a midnight it ended the call
// at once with 1800 - 86400 s; counted back from the stamps it came a minute late.)
TEST_F(InputTest, ClockSetBackDuringACallCountsAsNoTime) {
    for (double before : {30.0, 100.0}) {
        SCOPED_TRACE("set back after " + std::to_string(before) + " s");
        Start();
        ASSERT_EQ(PollFor(before), -1);
        SetClock(platform::BiosTicks() - 1092);
        EXPECT_EQ(PollFor(1000), 0);
        EXPECT_NEAR(SinceStart(), 300, 1);
        EXPECT_NEAR(WrittenRecord().SecondsAllowed(), 1500, 1);
        TearDown();
    }
}

// ---- the clock at midnight -------------------------------------------------------------------

TEST_F(InputTest, CallAcrossMidnightKeepsTheCallersTime) {
    // Ten seconds before the BIOS count restarts at 0.
    Start({.ticks = platform::kTicksPerDay - 182});
    // Nothing happens: the idle limit, counted across midnight, ends the call.
    EXPECT_EQ(PollFor(1000), 0);
    EXPECT_NEAR(SinceStart(), 300, 1);
    EXPECT_LT(platform::BiosTicks(), 10000u);  // the count did restart
    EXPECT_NEAR(WrittenRecord().SecondsAllowed(), 1500, 1);
}

TEST_F(InputTest, TimeLimitAcrossMidnight) {
    tree.info.SetInt32(kSecondsAllowed, 60);
    Start({.ticks = platform::kTicksPerDay - 364});  // 20 seconds before midnight
    Keys("wait:30 text:x");
    EXPECT_EQ(PollFor(1000), 0);
    EXPECT_NEAR(SinceStart(), 60, 1);
    EXPECT_LE(WrittenRecord().SecondsAllowed(), 0);
}

}  // namespace
}  // namespace inputtest
