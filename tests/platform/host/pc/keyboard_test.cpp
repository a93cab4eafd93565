// PC_KEYS scripts: key names to BIOS scan codes, waits in machine time, and the 15-key
// buffer.
#include "platform/host/pc/keyboard.h"

#include <vector>

#include "platform/host/pc/keyscript.h"
#include "tests/platform/runtime/fixture.h"

namespace {

using namespace platform;

class KeyboardTest : public rttest::MachineTest {
protected:
    std::vector<std::pair<int, int>> Drain() {
        std::vector<std::pair<int, int>> keys;
        while (host::KeyWaiting()) {
            Regs r;
            r.ax = 0x0000;
            BiosCall(0x16, r);
            keys.push_back({r.ah(), r.al()});
        }
        return keys;
    }
};

TEST(KeyScript, WordsGiveBiosScanCodes) {
    struct Case {
        const char* word;
        int scan, character;
    };
    const Case cases[] = {
        {"f1", 0x3B, 0},      {"F10", 0x44, 0},       {"shift-f1", 0x54, 0}, {"shift-f10", 0x5D, 0},
        {"ctrl-f1", 0x5E, 0}, {"ctrl-f10", 0x67, 0},  {"alt-f1", 0x68, 0},   {"alt-f10", 0x71, 0},
        {"f11", 0x85, 0},     {"alt-f12", 0x8C, 0},   {"pgup", 0x49, 0},     {"pgdn", 0x51, 0},
        {"up", 0x48, 0},      {"down", 0x50, 0},      {"left", 0x4B, 0},     {"right", 0x4D, 0},
        {"home", 0x47, 0},    {"end", 0x4F, 0},       {"enter", 0x1C, 13},   {"esc", 0x01, 27},
        {"space", 0x39, 32},  {"backspace", 0x0E, 8}, {"tab", 0x0F, 9},      {"ctrl-c", 0x2E, 3},
        {"alt-a", 0x1E, 0},   {"alt-s", 0x1F, 0},     {"alt-c", 0x2E, 0},    {"alt-f", 0x21, 0},
        {"alt-q", 0x10, 0},   {"alt-h", 0x23, 0},     {"alt-x", 0x2D, 0},    {"Alt-Z", 0x2C, 0},
        {"alt-1", 0x78, 0},   {"alt-0", 0x81, 0},     {"27", 0x01, 27},      {"0x41", 0x1E, 'A'},
        {"3", 0x2E, 3},       {"255", 0, 255},        {"0", 0, 0},
    };
    for (const Case& c : cases) {
        host::KeyStroke k;
        ASSERT_TRUE(host::KeyFromWord(c.word, k)) << c.word;
        EXPECT_EQ(k.scan, c.scan) << c.word;
        EXPECT_EQ(k.character, c.character) << c.word;
    }
    for (const char* bad :
         {"f0", "f13", "f1x", "shift-a", "alt-", "ctrl-up", "256", "-1", "hello", "wait", ""}) {
        host::KeyStroke k;
        EXPECT_FALSE(host::KeyFromWord(bad, k)) << bad;
    }
}

TEST(KeyScript, ParsesWaitsTextAndReportsTheBadWord) {
    std::vector<host::ScriptStep> steps;
    std::string error;
    ASSERT_TRUE(host::ParseKeyScript("wait:1.5 text:Hi! enter hangup", steps, error, {"hangup"}));
    ASSERT_EQ(steps.size(), 6u);
    EXPECT_EQ(steps[0].kind, host::ScriptStep::Kind::kWait);
    EXPECT_DOUBLE_EQ(steps[0].seconds, 1.5);
    EXPECT_EQ(steps[1].key.character, 'H');
    EXPECT_EQ(steps[1].key.scan, 0x23);
    EXPECT_EQ(steps[3].key.character, '!');
    EXPECT_EQ(steps[3].key.scan, 0x02);
    EXPECT_EQ(steps[5].kind, host::ScriptStep::Kind::kWord);

    // Waits the machine's clock cannot hold: not finite, or longer than a day (two waits
    // of 1e10 seconds summed past the clock's range and typed Alt-X at once).
    for (const char* bad : {"f1 bogus", "wait:x", "wait:-1", "wait:", "hangup", "wait:inf",
                            "wait:nan", "wait:86400.5", "wait:1e10 wait:1e10 alt-x"}) {
        steps.clear();
        EXPECT_FALSE(host::ParseKeyScript(bad, steps, error)) << bad;
        EXPECT_FALSE(error.empty());
        EXPECT_TRUE(steps.empty()) << bad;
    }
    ASSERT_TRUE(host::ParseKeyScript("wait:86400 wait:0", steps, error)) << "a whole day is a wait";
    host::ParseKeyScript("f1 bogus", steps, error);
    EXPECT_NE(error.find("bogus"), std::string::npos);
}

TEST_F(KeyboardTest, WaitsAreMachineSeconds) {
    std::string error;
    ASSERT_TRUE(host::QueueKeyScript("f1 wait:2 alt-x wait:0.5 esc", error));
    host::Pc& pc = host::ThePc();
    const host::Nanos start = pc.Now();
    EXPECT_EQ(Drain(), (std::vector<std::pair<int, int>>{{0x3B, 0}}));
    pc.AdvanceTo(start + 1'900'000'000);
    EXPECT_FALSE(host::KeyWaiting());
    pc.AdvanceTo(start + 2'000'000'000);
    EXPECT_EQ(Drain(), (std::vector<std::pair<int, int>>{{0x2D, 0}}));
    // The esc follows 0.5 s after the alt-x went in.
    pc.AdvanceTo(start + 2'400'000'000);
    EXPECT_FALSE(host::KeyWaiting());
    pc.AdvanceTo(start + 2'500'000'000);
    EXPECT_EQ(Drain(), (std::vector<std::pair<int, int>>{{0x01, 27}}));
}

TEST_F(KeyboardTest, AnIdleProgramJumpsToTheNextKey) {
    std::string error;
    ASSERT_TRUE(host::QueueKeyScript("wait:30 enter", error));
    // Polling for a key, as a door's wait loop does: the virtual clock skips the idle time.
    int polls = 0;
    while (!KeyPressed()) ASSERT_LT(++polls, 1'000'000);
    EXPECT_GE(host::ThePc().Now(), 30ull * host::kNanosPerSecond);
    EXPECT_EQ(ReadKey(), 13);
}

TEST_F(KeyboardTest, WorkBetweenKeyTestsKeepsItsPace) {
    // A display that tests for Ctrl-C after each line it draws: the machine's time goes
    // by the drawing, not by jumps to the next timer tick.
    const host::Nanos start = host::ThePc().Now();
    for (int line = 0; line < 200; ++line) {
        GotoXY(1, 1);
        ConWrite(std::string(79, 'x'));
        ASSERT_FALSE(KeyPressed());
    }
    // 200 lines of 79 cells at 1 us a cell, with room to spare; a jump per test would
    // be 200 ticks, 11 s.
    EXPECT_LT(host::ThePc().Now() - start, host::kNanosPerSecond / 20);
}

TEST_F(KeyboardTest, ABlockingReadWaitsForTheScript) {
    std::string error;
    ASSERT_TRUE(host::QueueKeyScript("wait:5 text:a", error));
    EXPECT_EQ(ReadKey(), 'a');
    EXPECT_GE(host::ThePc().Now(), 5ull * host::kNanosPerSecond);
}

TEST_F(KeyboardTest, ABlockingReadThatNothingCanAnswerIsReported) {
    EXPECT_THROW(ReadKey(), std::runtime_error);
}

TEST_F(KeyboardTest, AFullBufferHoldsTheScriptBack) {
    std::string error;
    ASSERT_TRUE(host::QueueKeyScript("text:abcdefghijklmnopqrst", error));  // 20 keys
    std::string typed;
    for (int i = 0; i < 20; ++i) typed += ReadKey();
    EXPECT_EQ(typed, "abcdefghijklmnopqrst");
}

TEST_F(KeyboardTest, APasteInTheSysopsTerminalIsHeldUntilTheBufferHasRoom) {
    const std::string paste = "The quick brown fox jumps over the lazy dog";
    for (char c : paste)
        host::PushKey(host::ScanCodeOf(static_cast<std::uint8_t>(c)), static_cast<std::uint8_t>(c));
    // The BIOS buffer itself still holds 15: a key stored through int 16h 05h finds it full.
    Regs r;
    r.ax = 0x0500;
    r.cx = 0x1E61;
    BiosCall(0x16, r);
    EXPECT_EQ(r.al(), 1);
    std::string read;
    for (auto [scan, character] : Drain()) read += static_cast<char>(character);
    EXPECT_EQ(read, paste);
}

}  // namespace
