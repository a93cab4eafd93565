// The door while a screen is shown, on the emulated machine: a caller who hangs up mid-screen
// ends the door at once, keys read by the display's abort poll are kept for the next polls,
// and the Pause prompt erases only its own text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "door/display.h"
#include "door/input.h"
#include "door/records.h"
#include "door/state.h"
#include "platform/machine.h"
#include "tests/door/input_fixture.h"

namespace inputtest {
namespace {

using door::info::kSecondsAllowed;

std::string Lines(int from, int to) {
    std::string s;
    for (int i = from; i <= to; ++i)
        s += "Line " + std::to_string(i) + " of a long screen, 0123456789 0123456789\r\n";
    return s;
}

class ScreenTest : public InputTest {
protected:
    // The highest number of the lines of Lines() on the local screen.
    static int LastLineShown() {
        int last = 0;
        for (int row = 1; row <= 25; ++row) {
            const std::string text = ScreenRow(row);
            if (text.rfind("Line ", 0) == 0) last = std::max(last, std::stoi(text.substr(5)));
        }
        return last;
    }
    // Shows the screen as the picker does (no More prompt); the exit code when the door
    // ended during it, -1 when the display returned.
    int Show(const std::string& bytes) {
        tree.WriteFile("BBS/TEXT1/SCREEN.PCB", bytes);
        return Run([] { door::DisplayFile("C:\\BBS\\TEXT1\\SCREEN.PCB", true); });
    }
    void Macro(int k, const char* text) {
        tree.config.SetString(door::cfg::kSysopMacros + door::cfg::kSysopMacroRoom * (k - 1),
                              door::cfg::kSysopMacroRoom, text);
    }
};

// ---- the caller gone -------------------------------------------------------------------

// At any line speed the door ends within a second of the drop, with CarrierLost and the
// time left written; a screen still queued for the dead line is not waited for.
TEST_F(ScreenTest, ACallerHangingUpMidScreenEndsTheDoorWithinASecond) {
    const struct {
        std::int32_t baud;
        double hangup;  // machine seconds from the line's start
    } cases[] = {{2400, 3.0}, {19200, 1.5}, {115200, 0.5}};
    const std::string screen = Lines(1, 350);  // about 22 KB
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.baud) + " bit/s");
        tree.info.SetInt32(door::info::kBaudRate, c.baud);
        Start({.remote = true});
        CallerScript("wait:" + std::to_string(c.hangup) + " hangup");
        EXPECT_EQ(Show(screen), 0);
        EXPECT_LT(Now() - c.hangup, 1.0) << "ended " << Now() - c.hangup << " s after the drop";
        door::DoorInfoRecord rec = WrittenRecord();
        EXPECT_TRUE(rec.CarrierLost());
        EXPECT_NEAR(rec.SecondsAllowed(), 1800 - c.hangup, 1);
        EXPECT_LT(caller->Received().size(), screen.size());
        TearDown();
        SetUp();
    }
}

// ---- the time limit during a screen ------------------------------------------------------

// A screen longer than the caller's time ends at the limit as a prompt's poll ends it, the
// record saying no time left; the exit step's drain of what is queued for the caller is
// all that comes after the limit.
TEST_F(ScreenTest, ATimeLimitReachedMidScreenEndsTheDoor) {
    const struct {
        std::int32_t baud;
        std::int32_t seconds;  // left at the start
    } cases[] = {{2400, 60}, {19200, 30}};
    const std::string screen = Lines(1, 2000);  // ten minutes at 2400 bit/s, 75 s at 19200
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.baud) + " bit/s");
        tree.info.SetInt32(door::info::kBaudRate, c.baud);
        tree.info.SetInt32(kSecondsAllowed, c.seconds);
        Start({.remote = true});
        EXPECT_EQ(Show(screen), 0);
        EXPECT_GE(SinceStart(), c.seconds - 1.0);
        EXPECT_LT(SinceStart(), c.seconds + 6.0);
        door::DoorInfoRecord rec = WrittenRecord();
        EXPECT_LE(rec.SecondsAllowed(), 0);
        EXPECT_GE(rec.SecondsAllowed(), -6);
        EXPECT_FALSE(rec.CarrierLost());
        EXPECT_LT(caller->Received().size(), screen.size() * 3 / 4);
        TearDown();
        SetUp();
    }
}

// ---- a caller who reads slower than the line ------------------------------------------

// A modem that holds the door's output (CTS low) for longer than one wait for room: on DOS
// the bytes that find no room after the wait are lost; on a line that holds the
// transmitter the door waits, and the caller gets every byte once CTS rises. A caller who
// never reads ends the visit at the time limit, not later.
TEST_F(ScreenTest, AHeldLineKeepsEveryByteAndTheTimeLimitStillEndsTheWait) {
    const struct {
        const char* what;
        bool holds;
        const char* caller;
        bool whole;          // the caller got the whole screen
        double ends_before;  // machine seconds, 0: the screen ended
    } cases[] = {
        {"DOS: held 20 s", false, "wait:0.2 cts-low wait:20 cts-high", false, 0},
        {"host: held 20 s", true, "wait:0.2 cts-low wait:20 cts-high", true, 0},
        {"host: never read", true, "wait:0.2 cts-low", false, 60 + 6.0},
    };
    const std::string screen = Lines(1, 300);  // about 20 KB: more than the send buffer
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tree.info.SetInt32(door::info::kBaudRate, 19200);
        tree.info.SetInt32(kSecondsAllowed, 60);
        Start({.remote = true});
        platform::g_line_holds_transmitter = c.holds;
        CallerScript(c.caller);
        const int code = Show(screen);
        platform::g_line_holds_transmitter = false;
        if (c.ends_before > 0) {
            EXPECT_EQ(code, 0);
            EXPECT_GE(SinceStart(), 59.0);
            EXPECT_LT(SinceStart(), c.ends_before);
            EXPECT_LE(WrittenRecord().SecondsAllowed(), 0);
        } else {
            EXPECT_EQ(code, -1);
        }
        // What is still in the send buffer when the display returns is not lost either:
        // the caller's bytes so far are the screen's first bytes, none left out.
        const std::string got = caller->Received();
        const bool none_lost = screen.compare(0, got.size(), got) == 0;
        if (c.whole) {
            EXPECT_TRUE(none_lost) << got.size() << " bytes";
            EXPECT_GT(got.size() + 1100, screen.size());
        } else if (c.ends_before == 0) {
            // The display was done before CTS rose: what did not fit was dropped.
            EXPECT_LT(SinceStart(), 20.0);
            EXPECT_LT(got.size() + 1100, screen.size());
        } else {
            EXPECT_TRUE(none_lost) << got.size() << " bytes";
            EXPECT_LT(got.size(), screen.size() / 2);
        }
        TearDown();
        SetUp();
    }
}

// The sysop's keys while the line is held, pressed during the first wait for room (whose
// end may let the display's abort poll take them): a time key acts at once (a caller who
// never reads is then ended at the new limit, not at the idle limit's 300 s); F1's chat waits for
// the end of the screen's line on its way, so its text comes between two whole lines of the screen
// and the caller gets all of both, in order.
TEST_F(ScreenTest, SysopKeysWorkWhileTheLineIsHeld) {
    const std::string screen = Lines(1, 300);  // about 20 KB: more than the send buffer
    {
        SCOPED_TRACE("PgDn while a caller who never reads holds the line");
        tree.info.SetInt32(door::info::kBaudRate, 19200);
        tree.info.SetInt32(kSecondsAllowed, 400);
        Start({.remote = true});
        platform::g_line_holds_transmitter = true;
        CallerScript("wait:0.2 cts-low");
        Keys("wait:3 pgdn");
        const int code = Show(screen);
        platform::g_line_holds_transmitter = false;
        EXPECT_EQ(code, 0);
        EXPECT_GE(SinceStart(), 99.0);
        EXPECT_LT(SinceStart(), 100 + 6.0);
        EXPECT_LE(WrittenRecord().SecondsAllowed(), 0);
        TearDown();
        SetUp();
    }
    {
        SCOPED_TRACE("F1, typing and Esc while the caller has stopped reading for 20 s");
        tree.info.SetInt32(door::info::kBaudRate, 19200);
        Start({.remote = true});
        platform::g_line_holds_transmitter = true;
        CallerScript("wait:0.2 cts-low wait:20 cts-high");
        Keys("wait:3 f1 text:hello esc");
        const int code = Show(screen);
        platform::g_line_holds_transmitter = false;
        EXPECT_EQ(code, -1);
        for (int i = 0; i < 40 && CallerBytes().size() < screen.size(); ++i) PollFor(0.5);
        const std::string got = CallerBytes();
        const std::string chat_start = "\r\n\nThis is Sysop, How can I help you?\r\n";
        const std::string chat_end = "Ending Chat.\r\n";
        const std::size_t at = got.find(chat_start);
        const std::size_t end = got.find(chat_end);
        ASSERT_NE(at, std::string::npos) << got.size() << " bytes";
        ASSERT_NE(end, std::string::npos);
        EXPECT_NE(got.find("hello", at), std::string::npos);
        // The chat came mid-screen, between two of the screen's lines.
        const std::string before = got.substr(0, at);
        const std::string after = got.substr(end + chat_end.size());
        EXPECT_FALSE(after.empty());
        EXPECT_EQ(before.substr(before.size() - 2), "\r\n");
        EXPECT_EQ(before + after, screen);
        TearDown();
        SetUp();
    }
}

// ---- the sysop's and the caller's keys during a screen ---------------------------------

// Keys typed before the screen wait for the tenth line's abort poll, which takes them. A
// Ctrl-C still stops the screen there (also behind other keys); every other key is kept
// whole and is served by the next polls: an extended key acts as its sysop key, never as
// its scan code read as a character.
TEST_F(ScreenTest, KeysReadByTheAbortPollAreKeptForTheNextPolls) {
    const struct {
        const char* what;
        const char* keys;
        int lines;           // lines in the screen: 10 polls only on its last line
        int last_shown;      // one key is read a line, from the tenth on
        const char* polls;   // the keys the next polls return, in order
        std::int32_t added;  // seconds the time keys added
        bool flag_s;
    } cases[] = {
        {"an ordinary key", "text:x", 30, 30, "x", 0, false},
        {"PgUp on the last polled line", "pgup", 10, 10, "", 300, false},
        {"Alt-S then q", "alt-s text:q", 30, 30, "q", 0, true},
        {"Ctrl-C behind PgDn and a letter", "pgdn text:w ctrl-c", 30, 12, "w", -300, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Start();
        const std::int32_t left = door::SecondsLeft();
        Keys(c.keys);
        ASSERT_EQ(Show(Lines(1, c.lines)), -1);
        EXPECT_EQ(LastLineShown(), c.last_shown);
        EXPECT_EQ(door::StopDisplay, c.last_shown < c.lines);
        std::string keys;
        ASSERT_EQ(PollFor(0.5, &keys), -1);
        EXPECT_EQ(keys, c.polls);
        EXPECT_NEAR(door::SecondsLeft() - left, c.added, 1);
        EXPECT_EQ(door::DoorInfo.FlagS(), c.flag_s);
        TearDown();
        SetUp();
    }
}

// Alt-X during a 200-line screen that ends at a Pause prompt: the prompt's first poll ends
// the door through its exit step, rather than the idle limit five minutes later.
TEST_F(ScreenTest, AltXDuringALongScreenEndsTheDoorAtThePrompt) {
    Start();
    Keys("alt-x");
    EXPECT_EQ(Show(Lines(1, 200) + "\x01"), 0);
    EXPECT_LT(SinceStart(), 10);
    EXPECT_EQ(LastLineShown(), 200);
    EXPECT_NEAR(WrittenRecord().SecondsAllowed(), 1800 - SinceStart(), 1);
}

// The caller's bytes read by the abort poll come back in order, and its Ctrl-C stops the
// screen even behind them.
TEST_F(ScreenTest, TheCallersTypingDuringAScreenIsKept) {
    Start({.remote = true});
    CallerScript("text:ab");
    host::ThePc().Advance(host::kNanosPerSecond / 10);
    ASSERT_EQ(Show(Lines(1, 30)), -1);
    EXPECT_FALSE(door::StopDisplay);
    std::string keys;
    ASSERT_EQ(PollFor(0.5, &keys), -1);
    EXPECT_EQ(keys, "ab");

    TearDown();
    SetUp();
    Start({.remote = true});
    CallerScript("text:ab ctrl-c");
    host::ThePc().Advance(host::kNanosPerSecond / 10);
    ASSERT_EQ(Show(Lines(1, 30)), -1);
    EXPECT_TRUE(door::StopDisplay);
    keys.clear();
    ASSERT_EQ(PollFor(0.5, &keys), -1);
    EXPECT_EQ(keys, "ab");
}

// ---- the Pause prompt's erasure --------------------------------------------------------

const std::string kPromptShown = "(Pause)...Space to Resume: ";

// What is sent while the prompt waits stays on both screens: the prompt erases itself only
// when nothing came after it, since its backspaces would otherwise eat that text.
TEST_F(ScreenTest, ThePausePromptErasesOnlyItsOwnText) {
    const struct {
        const char* what;
        const char* keys;  // typed once the prompt waits
        std::int32_t seconds_allowed;
        const char* after_prompt;  // what the caller gets between the prompt and "there"
        const char* row;           // the local row of the prompt, as it ends
    } cases[] = {
        {"Space alone: the prompt goes", "space", 1800, "erased", "hithere"},
        {"a macro", "shift-f1", 1800, "Hello from the sysop!",
         "hi(Pause)...Space to Resume: Hello from the sysop!there"},
        {"a chat", "f1 wait:1 text:yo wait:1 f1", 1800, "\r\n\nEnding Chat.\r\n", "there"},
        {"the two-minute warning", "wait:8 space", 125, "\r\nWarning only 2 minutes left!!!\r\n\n",
         "there"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Macro(1, "Hello from the sysop!");
        tree.info.SetString(door::info::kGraphicsCode, door::info::kGraphicsCodeRoom, "ASC");
        tree.info.SetInt32(kSecondsAllowed, c.seconds_allowed);
        Start({.remote = true});
        Keys(std::string("wait:1 ") + c.keys);
        ASSERT_EQ(Show("hi\x01there"), -1);
        const std::string sent = CallerBytes();
        const std::size_t prompt = sent.find(kPromptShown);
        ASSERT_NE(prompt, std::string::npos) << sent;
        // The screen's last line has no line end, so none follows it.
        const std::size_t rest = sent.find("there", prompt + kPromptShown.size());
        ASSERT_NE(rest, std::string::npos) << sent;
        const std::string between =
            sent.substr(prompt + kPromptShown.size(), rest - prompt - kPromptShown.size());
        std::string erased;  // each of its backspaces goes out as 8, 32, 8
        for (std::size_t i = 0; i < kPromptShown.size(); ++i) erased += "\b \b \b \b";
        if (std::string(c.after_prompt) == "erased") {
            EXPECT_EQ(between, erased);
        } else {
            EXPECT_EQ(between.find('\b'), std::string::npos) << between;
            EXPECT_NE(between.find(c.after_prompt), std::string::npos) << between;
        }
        // The local screen: the row "there" ended on.
        bool found = false;
        for (int row = 1; row <= 25 && !found; ++row)
            found = ScreenRow(row).rfind(std::string(c.row) + " ", 0) == 0;
        EXPECT_TRUE(found) << c.row;
        TearDown();
        SetUp();
    }
}

}  // namespace
}  // namespace inputtest
