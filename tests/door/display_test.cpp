// File display: the line rules as the caller receives them, the abort poll, the More and
// Pause prompts with their answers and erasure, and the shared-mode text file driver.
#include "door/display.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/colorcode.h"
#include "door/input.h"
#include "door/state.h"
#include "platform/host/pc/keyboard.h"
#include "platform/host/pc/pc.h"
#include "platform/machine.h"
#include "platform/runtime.h"
#include "platform/visit.h"
#include "tests/door/door_fixture.h"
#include "tools/support/caller_screen.h"

namespace {

using spintest::LocalAttr;
using spintest::LocalChar;
using spintest::LocalRow;
using spintest::Printable;

class DisplayTest : public spintest::DoorTest {
protected:
    void StartCall(bool ansi, Caller caller = Caller::kCapture) {
        StartDoor(ansi, caller);
        // Plenty of time left, so the key waits of the prompts end only by a key.
        door::DoorInfo.SetInt32(door::info::kSecondsAllowed, 3600);
        door::DoorStartTick = door::LastKeyTick = door::LastStatusTick = platform::BiosTicks();
    }
    void Show(const std::string& bytes, bool no_pause = true) {
        WriteFile("SCREEN.TXT", bytes);
        door::DisplayFile("C:\\SCREEN.TXT", no_pause);
    }
    static void Type(std::string_view keys) {
        for (char c : keys) host::PushKey(c == '\r' ? 0x1C : 0x10, static_cast<std::uint8_t>(c));
    }
    static std::string Lines(int from, int to) {
        std::string s;
        for (int i = from; i <= to; ++i) s += "line " + std::to_string(i) + "\r\n";
        return s;
    }
};

struct LineCase {
    const char* what;
    std::string file;
    std::string ansi;   // what an ANSI caller receives
    std::string plain;  // what a plain-text caller receives; "" = as the ANSI caller
};

TEST_F(DisplayTest, TheLineRulesDecideWhatReachesTheCaller) {
    auto run = [](char c, std::size_t n) { return std::string(n, c); };
    std::string wide;  // every character of a 10,000-character line, in order
    for (int i = 0; i < 10000; ++i) wide += static_cast<char>('a' + i % 26);
    // A code on each side of the 255th character, where a long line is read in pieces.
    const std::string split = run('s', 253) + "@X1F" + run('t', 300) + "@X07";
    const LineCase cases[] = {
        {"empty file", "", ""},
        {"two lines", "one\r\ntwo\r\n", "one\r\ntwo\r\n"},
        {"last line without a line end", "one\r\ntwo", "one\r\ntwo"},
        {"line feeds only", "a\nb\nc\n", "a\r\nb\r\nc\r\n"},
        {"LF CR line ends", "a\n\rb\n\r", "a\r\nb\r\n"},
        {"a Unix file: LFs and CRs end lines", "a\nb\rc\n\nd", "a\r\nb\r\nc\r\n\r\nd"},
        {"a CR LF file keeps its lone LFs", "top\r\n\x1b[10Cabc\ndef\r\ng\n\r\n",
         "top\r\n\x1b[10Cabc\ndef\r\ng\n\r\n"},
        {"a LF after a CR LF stays in the next line", "a\r\n\nb", "a\r\n\nb"},
        {"a lone CR ends a line", "a\rb", "a\r\nb"},
        {"Ctrl-Z ends the file",
         "x\r\nab\x1a"
         "cd\r\nef\r\n",
         "x\r\nab"},
        {"Ctrl-Z right after a line end",
         "x\r\n\x1a"
         "cd",
         "x\r\n"},
        {"254 characters", run('c', 254) + "\r\nnext\r\n", run('c', 254) + "\r\nnext\r\n"},
        {"255 characters", run('b', 255) + "\r\nnext\r\n", run('b', 255) + "\r\nnext\r\n"},
        {"256 characters", run('d', 256) + "\r\nnext\r\n", run('d', 256) + "\r\nnext\r\n"},
        {"10,000 characters", wide + "\r\nnext", wide + "\r\nnext"},
        {"a long line ended by a LF", run('e', 300) + "\nnext", run('e', 300) + "\r\nnext"},
        {"codes across the pieces of a long line", split + "\r\n",
         run('s', 253) + "\x1b[0;34;44m\x1b[1;37m" + run('t', 300) + "\x1b[0m\x1b[37m\r\n",
         run('s', 253) + run('t', 300) + "\r\n"},
        {"colour codes", "@X1Fhi@X07 there\r\n",
         "\x1b[0;34;44m\x1b[1;37mhi\x1b[0m\x1b[37m there\r\n", "hi there\r\n"},
        {"a code cut short by the line end", "a@X1\r\nb@X\r\nc\r\n", "a\x1b[0;34;44m\r\nb\r\nc\r\n",
         "a\r\nb\r\nc\r\n"},
        {"a code at the end of a LF line", "a@X1F\nb\n", "a\x1b[0;34;44m\x1b[1;37m\r\nb\r\n",
         "a\r\nb\r\n"},
        {"a field width at the line end", "hi @name:a20\r\nnext\r\n", "hi @NAME@\r\nnext\r\n"},
        {"a token at the line end", "hi @sysop\nnext\n", "hi @SYSOP\r\nnext\r\n"},
        {"ANSI sequences pass unchanged", "\x1b[1;31mred\x1b[0m\r\n", "\x1b[1;31mred\x1b[0m\r\n"},
        {"an @ before an escape sequence", "sysop@\x1b[34mbbs\x1b[m @\x1b[1m!\r\n",
         "sysop@\x1b[34mbbs\x1b[m @\x1b[1m!\r\n"},
    };
    for (const LineCase& c : cases) {
        for (bool ansi : {true, false}) {
            StartCall(ansi);
            Show(c.file);
            const std::string& sent = ansi || c.plain.empty() ? c.ansi : c.plain;
            EXPECT_EQ(Printable(CallerBytes()), Printable(sent))
                << c.what << (ansi ? ", ANSI" : ", plain");
        }
    }
}

TEST_F(DisplayTest, AMissingFileShowsNothingAndChangesNothing) {
    StartCall(true);
    door::LineCount = 7;
    door::StopDisplay = true;
    door::DisplayFile("C:\\NOPE.PCB", true);
    EXPECT_EQ(CallerBytes(), "");
    EXPECT_EQ(door::LineCount, 7);
    EXPECT_TRUE(door::StopDisplay);
    EXPECT_EQ(LocalRow(1), std::string(80, ' '));
}

TEST_F(DisplayTest, TheScreenStartsBelowLinesWrittenThroughTheConsole) {
    // The picker writes two lines through the console before the first screen.
    for (bool status_line : {false, true}) {
        StartDoor(true, Caller::kCapture, status_line);
        const int top = status_line ? 3 : 1;
        platform::ConWriteLn("1010");
        platform::ConWriteLn("0");
        Show("@X1Fscreen\r\n");
        EXPECT_EQ(LocalRow(top).substr(0, 5), "1010 ") << status_line;
        EXPECT_EQ(LocalRow(top + 1).substr(0, 2), "0 ") << status_line;
        EXPECT_EQ(LocalRow(top + 2).substr(0, 7), "screen ") << status_line;
        EXPECT_EQ(door::CurRow, top + 3) << status_line;
    }
}

TEST_F(DisplayTest, TheLocalScreenCarriesOutAScreenFilesAnsiSequences) {
    // For both kinds of caller: the plain-text caller gets the sequences too.
    for (bool ansi : {true, false}) {
        StartCall(ansi);
        Show("\x1b[1;31mred\x1b[0m\x1b[3Cx\x1b[2;1H@X1Fy\r\n");
        EXPECT_EQ(LocalRow(1).substr(0, 8), "red   x ") << ansi;
        EXPECT_EQ(LocalAttr(1, 1), 0x0C) << ansi;
        EXPECT_EQ(LocalAttr(1, 7), 0x07) << ansi;
        EXPECT_EQ(LocalRow(2).substr(0, 2), "y ") << ansi;
        EXPECT_EQ(LocalAttr(2, 1), ansi ? 0x1F : 0x07) << ansi;
        EXPECT_EQ(door::CurRow, 3) << ansi;
        EXPECT_EQ(door::CurCol, 1) << ansi;
    }
    // A prompt's text still shows an ESC as its glyph.
    StartCall(true);
    door::WriteColor(platform::Text("\x1b[1mx"));
    EXPECT_EQ(LocalRow(1).substr(0, 5), "\x1b[1mx");
}

TEST_F(DisplayTest, APcbScreenLooksTheSameOnBothSides) {
    StartCall(true, Caller::kPort);
    std::string file = "@X0F@CLS@";
    for (int i = 0; i < 30; ++i)
        file += "@X" + std::string(1, "01234567"[i % 8]) + std::string(1, "9ABCDE12"[i % 8]) +
                "Row " + std::to_string(i) + " \xb0\xb1\xb2 @X07grey@X4Cred on red\r\n";
    Show(file);
    spintest::CallerScreen caller;
    caller.Feed(CallerBytes());
    for (int row = 1; row <= 25; ++row) {
        ASSERT_EQ(caller.Row(row), LocalRow(row)) << "row " << row;
        for (int col = 1; col <= 80; ++col) {
            if (caller.Char(row, col) != ' ') {
                ASSERT_EQ(caller.Attr(row, col), LocalAttr(row, col)) << row << "," << col;
            }
        }
    }
    EXPECT_EQ(caller.Row(24).substr(0, 15), "Row 29 \xb0\xb1\xb2 grey");
}

TEST_F(DisplayTest, CtrlCStopsTheDisplayFromTheTenthLineOn) {
    // Keys typed early stay waiting until the tenth line's poll.
    StartCall(false);
    Type("\x03");
    Show(Lines(1, 20));
    EXPECT_EQ(CallerBytes(), Lines(1, 10));
    EXPECT_FALSE(host::KeyWaiting());

    // Any other key is read there and kept for the next poll.
    StartCall(false);
    Type("x");
    Show(Lines(1, 20));
    EXPECT_EQ(CallerBytes(), Lines(1, 20));
    EXPECT_FALSE(host::KeyWaiting());
    EXPECT_EQ(door::PollKey(), 'x');

    // A short file never polls.
    StartCall(false);
    Type("\x03");
    Show(Lines(1, 9));
    EXPECT_EQ(CallerBytes(), Lines(1, 9));
    EXPECT_TRUE(host::KeyWaiting());
    platform::ReadKey();
}

class CallerKeysTest : public DisplayTest {
protected:
    void Configure(host::MachineConfig& s) override { s.com_input[0] = "wait:0.05 ctrl-c"; }
};

TEST_F(CallerKeysTest, TheCallersCtrlCStopsTheDisplayToo) {
    StartCall(false, Caller::kPort);
    host::ThePc().Advance(host::kNanosPerSecond / 10);  // the caller's byte arrives
    Show(Lines(1, 30));
    EXPECT_EQ(CallerBytes(), Lines(1, 10));
}

class CallerAnswersTest : public DisplayTest {
protected:
    // The caller answers the first More prompt with Enter and the second with n.
    void Configure(host::MachineConfig& s) override {
        s.com_input[0] = "wait:2 enter wait:2 text:n enter";
    }
};

TEST_F(CallerAnswersTest, TheCallerAnswersTheMorePromptOverTheLine) {
    StartCall(true, Caller::kPort);
    door::DoorInfo.SetByte(door::info::kPageLength, 4);
    ASSERT_EQ(ExitCode([this] { Show(Lines(1, 20), /*no_pause=*/false); }), -1);
    const std::string sent = CallerBytes();
    EXPECT_NE(sent.find("line 8\r\n"), std::string::npos);
    EXPECT_EQ(sent.find("line 9\r\n"), std::string::npos);
    EXPECT_TRUE(door::StopDisplay);
    // Both prompts and the typed n are gone from the caller's screen and the local one.
    spintest::CallerScreen caller;
    caller.Feed(sent);
    for (int row = 1; row <= 8; ++row) {
        const std::string line = "line " + std::to_string(row) + " ";
        EXPECT_EQ(caller.Row(row), line + std::string(80 - line.size(), ' ')) << row;
        EXPECT_EQ(LocalRow(row), caller.Row(row)) << row;
    }
    EXPECT_EQ(caller.Row(9), std::string(80, ' '));
}

// The More prompt as the caller receives it (24 characters shown) and its erasure.
const std::string kMoreSent = "(Pause)...More(Y/n/ns)? ";
TEST_F(DisplayTest, TheMorePromptAsksAfterEachPageAndErasesItself) {
    struct MoreCase {
        const char* what;
        const char* keys;
        int lines_shown;
        int prompts;
    };
    const MoreCase cases[] = {
        {"n stops", "n\r", 3, 1},
        {"N stops", "N\r", 3, 1},
        {"Enter goes on", "\r\r\r", 10, 3},
        {"y and any other answer go on", "y\r \rq\r", 10, 3},
        {"ns: no more prompts in this display", "ns\r", 10, 1},
        {"a third character cannot be typed: nn goes on", "nnn\r\r\r", 10, 3},
    };
    for (const MoreCase& c : cases) {
        StartCall(false);
        door::DoorInfo.SetByte(door::info::kPageLength, 3);
        Type(c.keys);
        ASSERT_EQ(ExitCode([this] { Show(Lines(1, 10), /*no_pause=*/false); }), -1) << c.what;
        const std::string sent = CallerBytes();
        int prompts = 0;
        for (std::size_t at = sent.find(kMoreSent); at != std::string::npos;
             at = sent.find(kMoreSent, at + 1))
            ++prompts;
        EXPECT_EQ(prompts, c.prompts) << c.what;
        EXPECT_NE(sent.find("line " + std::to_string(c.lines_shown) + "\r\n"), std::string::npos)
            << c.what;
        EXPECT_EQ(sent.find("line " + std::to_string(c.lines_shown + 1) + "\r\n"),
                  std::string::npos)
            << c.what;
        // The prompt and the typed answer disappear: nothing of them stays on screen.
        spintest::CallerScreen caller;
        caller.Feed(sent);
        for (int row = 1; row <= 25; ++row) {
            EXPECT_EQ(caller.Row(row).find("More"), std::string::npos) << c.what;
            EXPECT_EQ(LocalRow(row).find("More"), std::string::npos) << c.what;
        }
        EXPECT_EQ(caller.Row(4).substr(0, 7), c.lines_shown > 3 ? "line 4 " : "       ") << c.what;
    }
}

TEST_F(DisplayTest, TheAnswerNAndItsErasureOnTheLine) {
    StartCall(false);
    door::DoorInfo.SetByte(door::info::kPageLength, 2);
    Type("n\r");
    Show(Lines(1, 5), false);
    std::string erase;
    for (int i = 0; i < 25; ++i) erase += "\b \b";  // the 24 prompt characters and the "n"
    EXPECT_EQ(Printable(CallerBytes()), Printable(Lines(1, 2) + kMoreSent + "n" + erase));
    EXPECT_EQ(door::LineCount, 0);
    EXPECT_TRUE(door::StopDisplay);
}

TEST_F(DisplayTest, ACtrlCOnThePromptsLineIsSupersededByTheAnswer) {
    StartCall(false);
    door::DoorInfo.SetByte(door::info::kPageLength, 10);
    Type("\x03\r");
    Show(Lines(1, 15), false);
    EXPECT_NE(CallerBytes().find("line 15\r\n"), std::string::npos);
}

TEST_F(DisplayTest, PageLengthZeroAsksAfterEveryLine) {
    StartCall(false);
    door::DoorInfo.SetByte(door::info::kPageLength, 0);
    Type("\r\rn\r");
    Show(Lines(1, 9), false);
    const std::string sent = CallerBytes();
    EXPECT_NE(sent.find("line 3\r\n"), std::string::npos);
    EXPECT_EQ(sent.find("line 4\r\n"), std::string::npos);
}

TEST_F(DisplayTest, CtrlAPausesUntilSpaceOrEnterEvenWithoutPaging) {
    StartCall(true, Caller::kPort);
    Type("xq ");
    Show(
        "ab\x01"
        "cd\r\nnext\r\n",
        /*no_pause=*/true);
    const std::string sent = CallerBytes();
    EXPECT_NE(sent.find("Space to Resume"), std::string::npos);
    EXPECT_FALSE(host::KeyWaiting());
    spintest::CallerScreen caller;
    caller.Feed(sent);
    EXPECT_EQ(caller.Row(1).substr(0, 5), "abcd ");
    EXPECT_EQ(caller.Row(2).substr(0, 5), "next ");
    EXPECT_EQ(LocalRow(1).substr(0, 5), "abcd ");
    EXPECT_EQ(LocalRow(2).substr(0, 5), "next ");
    EXPECT_EQ(caller.Attr(1, 3), 0x07);  // the prompt ended on grey: @X07
}

// Each prompt the door shows is told through the visit hook with its kind, once its text
// is written (VisibleCount is the prompt's): a caller who answers when told answers a
// prompt that is on the screen.
TEST_F(DisplayTest, EachPromptShownIsToldWithItsKind) {
    struct Heard {
        std::int32_t kind;
        std::uint8_t shown;
        bool operator==(const Heard&) const = default;
    };
    static std::vector<Heard> heard;
    heard.clear();
    StartCall(false);
    door::DoorInfo.SetByte(door::info::kPageLength, 2);
    Type(" \r\r");
    platform::g_visit_listener = [](platform::VisitNote note, std::int32_t value,
                                    const platform::Text*) {
        if (note == platform::VisitNote::kPromptShown) heard.push_back({value, door::VisibleCount});
    };
    Show("one\x01\r\ntwo\r\nthree\r\nfour\r\n", /*no_pause=*/false);
    platform::g_visit_listener = nullptr;
    constexpr auto kPause = static_cast<std::int32_t>(platform::PromptKind::kPause);
    constexpr auto kMore = static_cast<std::int32_t>(platform::PromptKind::kMore);
    // The Pause prompt shows 27 characters, the More prompt 24; a More after each page.
    EXPECT_EQ(heard, (std::vector<Heard>{{kPause, 27}, {kMore, 24}, {kMore, 24}}));
    EXPECT_NE(CallerBytes().find("four\r\n"), std::string::npos);
}

TEST_F(DisplayTest, ParseWordsTakesTheFirstWord) {
    struct WordCase {
        const char* text;
        bool upper;
        const char* word;
    };
    const WordCase cases[] = {
        {"  ns  more", true, "NS"}, {"abc", false, "abc"},      {"", true, ""},
        {"   ", true, ""},          {"\xe4z9", true, "\xe4Z9"},
    };
    for (const WordCase& c : cases) {
        door::ParseWords(c.text, c.upper);
        EXPECT_EQ(std::string(door::FirstWord.View()), c.word) << c.text;
    }
    door::ParseWords(platform::Text(std::string(150, 'w')), false);
    EXPECT_EQ(door::FirstWord.Size(), 100u);
}

class ShareDriverTest : public DisplayTest {};

TEST_F(ShareDriverTest, AppendingCutsAtTheLastEndOfFileMark) {
    struct AppendCase {
        const char* what;
        std::string before;
        std::string after;  // after appending "Q"
    };
    const std::string long_head(200, 'h');
    const AppendCase cases[] = {
        {"no mark", "abc", "abcQ"},
        {"a mark and text after it", "abc\x1axyz", "abcQ"},
        {"the last of two marks",
         "a\x1a"
         "b\x1a"
         "c",
         "a\x1a"
         "bQ"},
        {"a mark older than the last 128 bytes stays", "x\x1a" + long_head,
         "x\x1a" + long_head + "Q"},
        {"a mark in the last 128 bytes of a long file",
         long_head + "\x1a"
                     "zz",
         long_head + "Q"},
    };
    for (const AppendCase& c : cases) {
        WriteFile("APP.TXT", c.before);
        platform::TextFile f;
        door::ShareTextFile(f, "C:\\APP.TXT");
        platform::AppendText(f);
        platform::WriteText(f, "Q");
        platform::CloseText(f);
        EXPECT_EQ(Printable(ReadFile("APP.TXT")), Printable(c.after)) << c.what;
    }
    // A missing file is created.
    platform::TextFile f;
    door::ShareTextFile(f, "C:\\NEW.TXT");
    platform::AppendText(f);
    platform::WriteText(f, "made");
    platform::CloseText(f);
    EXPECT_EQ(ReadFile("NEW.TXT"), "made");
}

TEST_F(ShareDriverTest, RewriteWritesThroughTheBufferAndResetReadsLines) {
    platform::TextFile f;
    door::ShareTextFile(f, "C:\\RW.TXT");
    platform::RewriteText(f);
    std::string text;
    for (int i = 0; i < 40; ++i) text += "row " + std::to_string(i) + "\r\n";  // past 128 bytes
    platform::WriteText(f, text);
    platform::CloseText(f);
    EXPECT_EQ(ReadFile("RW.TXT"), text);

    door::ShareTextFile(f, "C:\\RW.TXT");
    platform::ResetText(f);
    platform::Text line;
    int n = 0;
    while (!platform::EofText(f)) {
        platform::ReadLine(f, line);
        EXPECT_EQ(std::string(line.View()), "row " + std::to_string(n++));
    }
    EXPECT_EQ(n, 40);
    platform::CloseText(f);
}

TEST_F(ShareDriverTest, TheDisplayOpensForReadingOnlyWithDenyNoneSharing) {
    StartCall(false);
    // The BBS may hold the screen open with deny-write sharing; deny-none still opens.
    WriteFile("SCREEN.TXT", "held\r\n");
    platform::DosHandle held = 0;
    ASSERT_EQ(platform::DosOpen("C:\\SCREEN.TXT", platform::kOpenRead | 0x20, held), 0);
    door::DisplayFile("C:\\SCREEN.TXT", true);
    EXPECT_EQ(CallerBytes(), "held\r\n");
    platform::DosClose(held);

    // A read-only screen (a CD, a network share, a file the sysop protected) shows: the
    // door never writes a screen.
    StartCall(false);
    WriteFile("RO.TXT", "protected\r\n");
    std::filesystem::permissions(root_ / "RO.TXT", std::filesystem::perms::owner_read);
    EXPECT_EQ(ExitCode([] { door::DisplayFile("C:\\RO.TXT", true); }), -1);
    EXPECT_EQ(CallerBytes(), "protected\r\n");
}

}  // namespace
