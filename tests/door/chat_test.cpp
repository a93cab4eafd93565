// Sysop chat on the emulated machine: started by F1 at a waiting prompt, the shared line
// typed from both sides in their colours, word wrap at the screen's edge, the ways a chat
// ends, and the clock during a chat.
#include "door/chat.h"

#include <gtest/gtest.h>

#include <string>

#include "door/display.h"
#include "door/input.h"
#include "door/records.h"
#include "door/state.h"
#include "tests/door/input_fixture.h"
#include "tools/support/caller_screen.h"

namespace inputtest {
namespace {

std::string Repeat(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }

// A key script typing text, blanks as the space key.
std::string Typing(const std::string& text) {
    std::string script;
    std::string word;
    auto flush = [&] {
        if (!word.empty()) script += " text:" + word;
        word.clear();
    };
    for (char c : text) {
        if (c == ' ') {
            flush();
            script += " space";
        } else {
            word += c;
        }
    }
    flush();
    return script;
}

int RowOf(const spintest::CallerScreen& screen, const std::string& text) {
    for (int r = 1; r <= 25; ++r)
        if (screen.Row(r).find(text) != std::string::npos) return r;
    return 0;
}

TEST_F(InputTest, ChatAtAPausePromptEndsByExitTypedFromBothSides) {
    tree.info.SetFlag(door::info::kPagePending, true);
    tree.info.SetFlag(door::info::kStatusLineOn, true);
    Start({.remote = true});
    Keys("wait:1 f1 wait:1 text:EX");
    CallerScript("wait:4 text:it enter");

    ASSERT_EQ(Run([] { door::PausePrompt(); }), -1);
    EXPECT_NEAR(SinceStart(), 4, 0.5);  // the prompt stopped waiting when the chat ended
    EXPECT_FALSE(door::ChatActive);

    spintest::CallerScreen screen;
    screen.Feed(CallerBytes());
    int begin = RowOf(screen, "This is Sysop, How can I help you?");
    ASSERT_GT(begin, 0);
    EXPECT_EQ(screen.Row(begin + 1).substr(0, 5), "EXit ");
    EXPECT_EQ(screen.Attr(begin + 1, 1), 0x02);  // the sysop's letters in green
    EXPECT_EQ(screen.Attr(begin + 1, 2), 0x02);
    EXPECT_EQ(screen.Attr(begin + 1, 3), 0x05);  // the caller's in magenta
    EXPECT_EQ(screen.Attr(begin + 1, 4), 0x05);
    int end = RowOf(screen, "Ending Chat.");
    EXPECT_EQ(end, begin + 4);  // CR LF after the line, then CR LF LF
    EXPECT_EQ(screen.Attr(end, 1), 0x07);

    // The local screen shows the same chat (rows 1 and 2 hold the status panel).
    bool local_line = false;
    for (int r = 3; r <= 25; ++r) local_line |= ScreenRow(r).rfind("EXit", 0) == 0;
    EXPECT_TRUE(local_line);

    Keys("alt-x");
    EXPECT_EQ(PollFor(1), 0);
    door::DoorInfoRecord rec = WrittenRecord();
    EXPECT_TRUE(rec.SysopChatted());
    EXPECT_FALSE(rec.PagePending());
}

TEST_F(InputTest, ChatWrapsAWordAtColumn80OnBothScreens) {
    Start({.remote = true});
    std::string first = Repeat('a', 70);
    Keys("f1" + Typing(first + " abcdefghijk") + " f1");
    ASSERT_EQ(PollFor(5), -1);
    spintest::CallerScreen screen;
    screen.Feed(CallerBytes());
    int row = RowOf(screen, first);
    ASSERT_GT(row, 0);
    EXPECT_EQ(screen.Row(row), first + Repeat(' ', 10));
    EXPECT_EQ(screen.Row(row + 1).substr(0, 12), "abcdefghijk ");
    int local = 0;
    for (int r = 1; r <= 25 && local == 0; ++r)
        if (ScreenRow(r).rfind(first, 0) == 0) local = r;
    ASSERT_GT(local, 0);
    EXPECT_EQ(ScreenRow(local), first + Repeat(' ', 10));
    EXPECT_EQ(ScreenRow(local + 1).substr(0, 12), "abcdefghijk ");
}

struct WrapCase {
    const char* name;
    std::string line;
    bool wrapped;
    std::string after;
    int erasures;
};

void PrintTo(const WrapCase& c, std::ostream* os) { *os << c.name; }

class WrapChatLineCases : public InputTest, public ::testing::WithParamInterface<WrapCase> {};

TEST_P(WrapChatLineCases, Wrap) {
    const WrapCase& c = GetParam();
    tree.info.SetFlag(door::info::kCaptureOn, true);
    Start();
    platform::Text line(c.line);
    EXPECT_EQ(door::WrapChatLine(line), c.wrapped);
    EXPECT_EQ(std::string(line.View()), c.after);
    std::string erased;
    for (int i = 0; i < c.erasures; ++i) erased += "\b \b";
    EXPECT_EQ(Captured(), erased);
}

const WrapCase kWraps[] = {
    {"ShortLineStays", Repeat('a', 40) + " " + Repeat('b', 38), false,
     Repeat('a', 40) + " " + Repeat('b', 38), 0},
    {"WordMovesToTheNextLine", Repeat('a', 70) + " " + "abcdefghi", true, "abcdefghi", 9},
    {"LastCharacterAfterASpace", Repeat('a', 79) + " z", true, "z", 1},
    {"EndingInASpaceRestarts", Repeat('a', 40) + " " + Repeat('b', 38) + " ", false, "", 0},
    {"NoSpaceRestarts", Repeat('b', 80), false, "", 0},
};

INSTANTIATE_TEST_SUITE_P(Chat, WrapChatLineCases, ::testing::ValuesIn(kWraps),
                         [](const auto& info) { return std::string(info.param.name); });

// Typed into a chat on a local call with capture on: what the chat sent, byte for byte.
class ChatCapture : public InputTest {
protected:
    std::string Chat(const std::string& keys, bool ansi = false) {
        if (!ansi)
            tree.info.SetString(door::info::kGraphicsCode, door::info::kGraphicsCodeRoom, "ASC");
        tree.info.SetFlag(door::info::kCaptureOn, true);
        Start();
        Keys(keys);
        EXPECT_EQ(PollFor(10), -1);
        EXPECT_FALSE(door::ChatActive);
        return Captured();
    }
    const std::string begin = "\r\n\nThis is Sysop, How can I help you?\r\n";
};

TEST_F(ChatCapture, TabFillsTo80AndTheNextKeyStartsTheNewLine) {
    std::string line = Repeat('a', 70) + " bcd";  // 74 characters
    std::string sent = Chat("f1" + Typing(line) + " tab text:z f1");
    EXPECT_EQ(sent, begin + line + "      " + "\b \b" + "\r\nz" + "\r\n\nEnding Chat.\r\n");
}

TEST_F(ChatCapture, TabOnAFullLineIsIgnored) {
    std::string line = Repeat('a', 79);
    std::string sent = Chat("f1" + Typing(line) + " tab f1");
    EXPECT_EQ(sent, begin + line + "\r\n\nEnding Chat.\r\n");
}

TEST_F(ChatCapture, BackspaceAndCtrlX) {
    std::string sent = Chat("f1 backspace text:abc backspace text:d ctrl-x f1");
    EXPECT_EQ(sent, begin + "\b \b" + "abc\b \bd" + "\b \b\b \b\b \b" + "\r\n\nEnding Chat.\r\n");
}

TEST_F(ChatCapture, LocalEscapeEndsTheChat) {
    std::string sent = Chat("f1 text:hi esc");
    EXPECT_EQ(sent, begin + "hi\r\n\nEnding Chat.\r\n");
}

TEST_F(ChatCapture, PlainTextModeSendsNoColour) {
    std::string sent = Chat("f1 text:exit enter");
    EXPECT_EQ(sent, begin + "exit\r\n" + "\r\n\nEnding Chat.\r\n");
}

TEST_F(ChatCapture, ExitEndsInColourWhileF1EndsWithout) {
    std::string sent = Chat("f1 text:exit enter f1 text:x f1", /*ansi=*/true);
    std::size_t by_exit = sent.find("Ending Chat.");
    ASSERT_NE(by_exit, std::string::npos);
    std::size_t by_f1 = sent.find("Ending Chat.", by_exit + 1);
    ASSERT_NE(by_f1, std::string::npos);
    EXPECT_EQ(sent[by_exit - 1], 'm');  // an ANSI colour sequence ends right before it
    EXPECT_EQ(sent.substr(by_f1 - 3, 3), "\r\n\n");
    EXPECT_NE(sent.find('\x1b'), std::string::npos);
}

// Whether a line ends the chat: a chat that does not end runs until the time is up.
struct ExitWordCase {
    const char* name;
    const char* keys;
    bool ends_chat;
};

void PrintTo(const ExitWordCase& c, std::ostream* os) { *os << c.name; }

class ExitWord : public InputTest, public ::testing::WithParamInterface<ExitWordCase> {};

TEST_P(ExitWord, EndsTheChatOnlyAsAWholeLine) {
    tree.info.SetInt32(door::info::kSecondsAllowed, 100);
    Start({.remote = true});
    Keys("f1");
    CallerScript(std::string("wait:1 ") + GetParam().keys + " enter");
    int code = PollUntil([](char) { return door::SysopInterrupt; }, 200);
    if (GetParam().ends_chat) {
        EXPECT_EQ(code, -1);
        EXPECT_FALSE(door::ChatActive);
    } else {
        EXPECT_EQ(code, 0);  // the time limit ended the door from inside the chat
        EXPECT_NEAR(SinceStart(), 100, 1);
        EXPECT_EQ(Count(caller->Received(), "Ending Chat."), 0u);
    }
}

const ExitWordCase kExitWords[] = {
    {"LowerCase", "text:exit", true},
    {"MixedCase", "text:eXiT", true},
    {"LeadingSpace", "space text:exit", false},
    {"Exits", "text:exits", false},
    {"TypedThenErased", "text:exitx backspace", true},
};

INSTANTIATE_TEST_SUITE_P(Chat, ExitWord, ::testing::ValuesIn(kExitWords),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InputTest, SilentChatOutlastsTheIdleLimit) {
    Start({.remote = true});
    Keys("f1 wait:400 f1");
    ASSERT_EQ(PollUntil([](char) { return door::SysopInterrupt; }, 500), -1);
    EXPECT_NEAR(SinceStart(), 400, 1);
    // The idle time starts again from the chat's last turn.
    EXPECT_EQ(PollFor(1000), 0);
    EXPECT_NEAR(SinceStart(), 700, 1);
    EXPECT_NEAR(WrittenRecord().SecondsAllowed(), 1100, 1);
}

TEST_F(InputTest, CarrierLostDuringChatEndsTheDoorSilently) {
    Start({.remote = true});
    Keys("f1");
    CallerScript("wait:3 hangup");
    EXPECT_EQ(PollFor(10), 0);
    EXPECT_EQ(Count(caller->Received(), "Ending Chat."), 0u);
    EXPECT_TRUE(WrittenRecord().CarrierLost());
    EXPECT_TRUE(WrittenRecord().SysopChatted());
}

}  // namespace
}  // namespace inputtest
