// The output channel: the caller's bytes for colour codes and @-tokens in both graphics
// modes, the local screen's cells and cursor, and the two sides compared through a real
// terminal emulator.
#include "door/output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "door/colorcode.h"
#include "door/display.h"
#include "door/state.h"
#include "platform/runtime.h"
#include "serial/ops.h"
#include "tests/door/door_fixture.h"
#include "tools/support/caller_screen.h"
#include "video/screen.h"

namespace {

using spintest::LocalAttr;
using spintest::LocalChar;
using spintest::LocalRow;

class OutputTest : public spintest::DoorTest {};

void WC(std::string_view text) { door::WriteColor(platform::Text(text)); }

std::string Esc(const std::string& s) { return spintest::Printable(s); }

struct ColorCase {
    const char* text;
    const char* ansi;   // what an ANSI caller receives, LastBack starting empty
    const char* ascii;  // what a plain-text caller receives
    int visible;        // VisibleCount afterwards
};

const ColorCase kColorCases[] = {
    {"@X1F", "\x1b[0;34;44m\x1b[1;37m", "", 0},
    {"@X07ab@X07", "\x1b[0m\x1b[37mab\x1b[37m", "ab", 2},
    {"@X08@X07", "\x1b[0m\x1b[1;30m\x1b[0m\x1b[37m", "", 0},
    {"@X4Eab@X4Ecd", "\x1b[0;34;41m\x1b[1;33mab\x1b[0;34;41m\x1b[1;33mcd", "abcd", 4},
    {"@X17a@X27b@X2Cc", "\x1b[0;34;44m\x1b[37ma\x1b[0;34;42m\x1b[37mb\x1b[1;31mc", "abc", 3},
    {"@x1e", "\x1b[0;34;44m", "", 0},
    {"@XZ7", "\x1b[37m", "", 0},
    // Background digits 8..F add blink to the background of the digit minus 8.
    {"@X8Fx", "\x1b[0;5m\x1b[1;37mx", "x", 1},
    {"@XC1x@XC2", "\x1b[0;5;34;41m\x1b[34mx\x1b[32m", "x", 1},
    {"@Xc1x", "\x1b[34mx", "x", 1},  // lower case is no digit here either
    {"@X0Aword", "\x1b[0m\x1b[1;32mword", "word", 4},
    {"@CLS@", "\x1b[2J", "\x1b[2J", 0},
    {"ab@cls@cd", "ab\x1b[2Jcd", "ab\x1b[2Jcd", 4},
    {"@cls x", "@CLS x", "@CLS x", 6},
    {"mail me@host.com now", "mail me@HOST.COM now", "mail me@HOST.COM now", 20},
    {"x@a@y", "x@A@y", "x@A@y", 5},
    {"a@@b", "a@@b", "a@@b", 4},
    {"@NAME:A20@ hi", "@NAME@ hi", "@NAME@ hi", 9},
    {"@user:b5@", "@USER@", "@USER@", 6},
    {"end@", "end@", "end@", 4},
    {"@", "@", "@", 1},
    {"ab@X", "ab", "ab", 2},
    {"ab@X1", "ab\x1b[0;34;44m", "ab", 2},
    {"\x1b[1;31mraw", "\x1b[1;31mraw", "\x1b[1;31mraw", 10},
    // A token or a code never takes a byte below 20h: the byte goes on as if the token
    // or code had ended before it.
    {"me@\x1b[34mhost", "me@\x1b[34mhost", "me@\x1b[34mhost", 12},
    {"@\x1b[1m", "@\x1b[1m", "@\x1b[1m", 5},
    {"a@b\tc d", "a@B\tc d", "a@B\tc d", 7},
    {"hi @name\r\n", "hi @NAME\r\n", "hi @NAME\r\n", 10},
    {"@name:a20\r\nx", "@NAME@\r\nx", "@NAME@\r\nx", 9},
    {"ab@X\r\n", "ab\r\n", "ab\r\n", 4},
    {"ab@X1\r\n", "ab\x1b[0;34;44m\r\n", "ab\r\n", 4},
    {"@X\x1b[0mz", "\x1b[0mz", "\x1b[0mz", 5},
    {"@X7\x1b[0mz", "\x1b[0;34;47m\x1b[0mz", "\x1b[0mz", 5},
    // The text between codes, a backspace in it, and what follows a code.
    {"@X1Fa\bb@X07c@name@", "\x1b[0;34;44m\x1b[1;37ma\bb\x1b[0m\x1b[37mc@NAME@", "a\bbc@NAME@", 10},
    {"a@X07@x1F@X0", "a\x1b[0m\x1b[37m\x1b[0;34;44m\x1b[1;37m\x1b[0m", "a", 1},
};

TEST_F(OutputTest, ColourCodesAndTokensGiveTheCallerTheseBytes) {
    for (bool ansi : {true, false}) {
        for (const ColorCase& c : kColorCases) {
            StartDoor(ansi);
            WC(c.text);
            EXPECT_EQ(Esc(CallerBytes()), Esc(ansi ? c.ansi : c.ascii))
                << (ansi ? "ANSI" : "plain") << " caller, text " << Esc(c.text);
            EXPECT_EQ(door::VisibleCount, c.visible) << Esc(c.text);
            platform::CloseText(door::CaptureFile);
        }
    }
}

// A screen file reaches the writer in pieces, which may end inside a code or a token, and
// text between codes runs longer than any buffer: however the text is cut, both sides get
// what one piece gives them.
TEST_F(OutputTest, ATextCutIntoPiecesAnywhereGivesBothSidesTheSame) {
    std::string letters;
    for (int i = 0; i < 300; ++i) letters += static_cast<char>('a' + i % 26);
    const std::string text =
        "ab@X1Fcd@X2E@name@ ef@X07\x1b[1mg\r\nh@X4" + letters + "@X17end@x2c\bz\r\n";
    for (bool ansi : {true, false}) {
        for (auto escapes :
             {door::ColorWriter::Escapes::kShown, door::ColorWriter::Escapes::kCarriedOut}) {
            std::string want_bytes, want_rows;
            std::uint8_t want_visible = 0;
            for (std::size_t cut = 0; cut <= text.size(); ++cut) {
                StartDoor(ansi, Caller::kPort);
                door::ColorWriter writer(escapes);
                writer.Begin();
                writer.Put(std::string_view(text).substr(0, cut));
                writer.Put(std::string_view(text).substr(cut));
                writer.End();
                std::string rows;
                for (int row = 1; row <= 8; ++row) {
                    rows += LocalRow(row) + '\n';
                    for (int col = 1; col <= 80; ++col)
                        rows += static_cast<char>(LocalAttr(row, col));
                }
                const std::string bytes = CallerBytes();
                if (cut == 0) {
                    want_bytes = bytes;
                    want_rows = rows;
                    want_visible = door::VisibleCount;
                    // Plain text: the codes gone (the lower-case digit after @X4 taken as its
                    // foreground), the token in upper case, the backspace erasing.
                    if (!ansi) {
                        EXPECT_EQ(Esc(bytes), Esc("abcd@NAME@ ef\x1b[1mg\r\nh" + letters.substr(1) +
                                                  "end\b \bz\r\n"));
                    }
                }
                ASSERT_EQ(Esc(bytes), Esc(want_bytes)) << ansi << " cut at " << cut;
                ASSERT_EQ(rows, want_rows) << ansi << " cut at " << cut;
                ASSERT_EQ(door::VisibleCount, want_visible) << ansi << " cut at " << cut;
                TearDown();
                SetUp();
            }
        }
    }
}

TEST_F(OutputTest, ColourCodesSetTheLocalColoursOnlyForAnAnsiCaller) {
    StartDoor(true);
    platform::SetTextAttr(0x87);
    WC("@X1Fab@X4Ecd@XZ2e@X7Zf@X9Eg@X9Ah@X0Ai");
    EXPECT_EQ(LocalAttr(1, 1), 0x1F);  // bright white on blue, on both sides
    EXPECT_EQ(LocalAttr(1, 3), 0x4E);
    EXPECT_EQ(LocalAttr(1, 5), 0x4A);  // Z: no background sent; the caller stays bold
    EXPECT_EQ(LocalAttr(1, 6), 0x71);  // Z: no foreground; the background's reset gives blue
    EXPECT_EQ(LocalAttr(1, 7), 0x9E);  // 9: blue with blink
    EXPECT_EQ(LocalAttr(1, 8), 0x9A);  // a foreground keeps the blink
    EXPECT_EQ(LocalAttr(1, 9), 0x0A);  // background 0 ends it
    EXPECT_EQ(LocalRow(1).substr(0, 9), "abcdefghi");

    StartDoor(false);
    WC("@X1Fab");
    EXPECT_EQ(LocalChar(1, 1), 'a');
    EXPECT_EQ(LocalAttr(1, 1), 0x07);
    EXPECT_EQ(platform::TextAttr(), 0x07);
}

// Every code after every other code: the cell the caller's terminal shows and the local
// cell agree on foreground, background, bold and blink. One text per first code, each of
// the 256 second codes between two letters of its own.
TEST_F(OutputTest, EveryCodeAfterEveryCodeGivesBothSidesTheSameColours) {
    const char hex[] = "0123456789ABCDEF";
    auto code = [&](int n) { return std::string("@X") + hex[n >> 4] + hex[n & 15]; };
    for (int first = 0; first < 256; ++first) {
        StartDoor(true, Caller::kPort);
        std::string text;
        for (int second = 0; second < 256; ++second) text += code(first) + "a" + code(second) + "b";
        std::size_t at = 0;
        while (at < text.size()) {
            const std::size_t n = std::min<std::size_t>(240, text.size() - at);
            WC(text.substr(at, n));  // pieces end after a "b", never inside a code
            at += n;
        }
        spintest::CallerScreen caller;
        caller.Feed(CallerBytes());
        for (int cell = 0; cell < 512; ++cell) {
            const int row = 1 + cell / 80, col = 1 + cell % 80;
            ASSERT_EQ(caller.Char(row, col), LocalChar(row, col)) << row << "," << col;
            ASSERT_EQ(static_cast<int>(caller.Attr(row, col)), LocalAttr(row, col))
                << code(cell % 2 ? cell / 2 : first) << " after "
                << code(cell % 2 ? first
                        : cell   ? cell / 2 - 1
                                 : first);
        }
        TearDown();
        SetUp();
    }
}

// A code with a digit the door does not take, or cut short by a line end or the text's end,
// after every code: the local colours are what the caller's terminal shows after the bytes
// the caller got (a background sequence alone resets the foreground too; no sequence sent,
// no change).
TEST_F(OutputTest, ABrokenCodeLeavesBothSidesTheSameColours) {
    const char hex[] = "0123456789ABCDEF";
    const char* const broken[] = {"@X0f", "@X0G", "@XZ7", "@XZz", "@X7\r\n", "@X\r\n", "@X9"};
    for (const char* code : broken) {
        StartDoor(true, Caller::kPort);
        for (int first = 0; first < 256; ++first) {
            // Each on a row of its own: the first code, a letter, the broken one, a letter
            // (after a code cut at the text's end, in the next text).
            WC(std::string("\r\n@X") + hex[first >> 4] + hex[first & 15] + "a" + code);
            WC("b");
        }
        spintest::CallerScreen caller(300);
        caller.Feed(CallerBytes());
        // The local window scrolled as the caller's taller screen did not: compare the last
        // rows shown.
        const int shift = caller.CursorRow() - platform::WhereY();
        for (int row = 1; row <= 25; ++row) {
            for (int col = 1; col <= 3; ++col) {
                ASSERT_EQ(caller.Char(row + shift, col), LocalChar(row, col))
                    << code << ", row " << row;
                if (LocalChar(row, col) == ' ') continue;
                ASSERT_EQ(static_cast<int>(caller.Attr(row + shift, col)), LocalAttr(row, col))
                    << Esc(code) << " on local row " << row << ", column " << col;
            }
        }
        TearDown();
        SetUp();
    }
}

TEST_F(OutputTest, LastBackRemembersTheBackgroundUntilABrightForeground) {
    StartDoor(true);
    WC("@X37");
    EXPECT_EQ(door::LastBack, '3');
    WC("@X3A");
    EXPECT_EQ(door::LastBack, ' ');
    WC("@X37");
    EXPECT_EQ(Esc(CallerBytes()), Esc("\x1b[0;34;46m\x1b[37m\x1b[1;32m\x1b[0;34;46m\x1b[37m"));
}

TEST_F(OutputTest, TheLocalCursorFollowsLineEndsWrapsAndBackspaces) {
    StartDoor(true);
    WC("abc\n");  // a LF alone goes down a row and keeps the column
    EXPECT_EQ(door::CurCol, 4);
    EXPECT_EQ(door::CurRow, 2);
    WC("\rd");  // a CR alone goes to column 1 of the next row
    EXPECT_EQ(LocalChar(3, 1), 'd');
    EXPECT_EQ(door::CurRow, 3);
    // Exactly 80 columns and a CR LF take one row: the wrap waits for a next character.
    WC("\r\n" + std::string(80, 'x') + "\r\n");
    EXPECT_EQ(LocalRow(4), std::string(80, 'x'));
    EXPECT_EQ(LocalRow(5), std::string(80, ' '));
    EXPECT_EQ(door::CurRow, 5);
    EXPECT_EQ(door::CurCol, 1);
    // The hardware cursor and the console's own cursor stand at the tracked cell.
    EXPECT_EQ(platform::WhereX(), 1);
    EXPECT_EQ(platform::WhereY(), 5);

    WC("xyz\b");
    EXPECT_EQ(LocalRow(5).substr(0, 3), "xy ");
    EXPECT_EQ(door::CurCol, 3);
    WC("\r\n\b\bq");
    EXPECT_EQ(LocalChar(6, 1), 'q');
    EXPECT_EQ(LocalChar(5, 80), ' ');  // the backspace at column 1 stays on its row
}

TEST_F(OutputTest, AWrapAtColumnEightyWaitsForTheNextCharacter) {
    struct Case {
        const char* name;
        std::string after;  // written after 80 columns of "x" on row 1
        int row, column;    // the tracked cursor afterwards
        std::string row1_end, row2_start;
    };
    const Case cases[] = {
        {"nothing more: the cursor stays on column 80", "", 1, 80, "xx", "  "},
        {"a character wraps first", "ab", 2, 3, "xx", "ab"},
        {"a backspace stays on the row", "\bq", 1, 80, "qx", "  "},
        {"a LF alone goes down at column 80", "\nq", 2, 80, "xx", "  "},
        {"a tab at column 80 keeps the wrap", "\tq", 2, 2, "xx", "q "},
        {"a bell and a NUL change nothing", "\a" + std::string(1, '\0') + "q", 2, 2, "xx", "q "},
    };
    for (const Case& c : cases) {
        StartDoor(true, Caller::kPort);
        WC(std::string(80, 'x') + c.after);
        EXPECT_EQ(door::CurRow, c.row) << c.name;
        EXPECT_EQ(door::CurCol, c.column) << c.name;
        EXPECT_EQ(LocalRow(1).substr(78), c.row1_end) << c.name;
        EXPECT_EQ(LocalRow(2).substr(0, 2), c.row2_start) << c.name;
        // The caller's terminal agrees.
        spintest::CallerScreen caller;
        caller.Feed(CallerBytes());
        EXPECT_EQ(caller.Row(1), LocalRow(1)) << c.name;
        EXPECT_EQ(caller.Row(2), LocalRow(2)) << c.name;
        EXPECT_EQ(caller.CursorRow(), door::CurRow) << c.name;
        EXPECT_EQ(caller.CursorColumn(), door::CurCol) << c.name;
        TearDown();
        SetUp();
    }
}

TEST_F(OutputTest, TheWindowScrollsOneLineForEachRowPastTheBottom) {
    StartDoor(true, Caller::kCapture, /*status_line=*/true);
    video::VideoWriteChar('\xcd', 1, 1, 0x70);  // in the status rows, which never scroll
    for (int i = 1; i <= 30; ++i) WC("line " + std::to_string(i) + "\r\n");
    EXPECT_EQ(door::CurRow, 25);
    EXPECT_EQ(LocalRow(24).substr(0, 8), "line 30 ");
    EXPECT_EQ(LocalRow(3).substr(0, 8), "line 9  ");
    EXPECT_EQ(LocalRow(25), std::string(80, ' '));

    // An 80-column line on the bottom row and its CR LF scroll once: the text, then the
    // cursor's row.
    WC(std::string(80, 'w') + "\r\nafter\r\n");
    EXPECT_EQ(LocalRow(23), std::string(80, 'w'));
    EXPECT_EQ(LocalRow(24).substr(0, 6), "after ");
    EXPECT_EQ(LocalRow(22).substr(0, 8), "line 30 ");
    // A text longer than the screen width on the bottom row wraps and scrolls per row.
    WC(std::string(200, 'v'));
    EXPECT_EQ(LocalRow(23), std::string(80, 'v'));
    EXPECT_EQ(LocalRow(24), std::string(80, 'v'));
    EXPECT_EQ(LocalRow(25).substr(0, 41), std::string(40, 'v') + " ");
    EXPECT_EQ(LocalRow(22).substr(0, 6), "after ");
    EXPECT_EQ(LocalRow(21), std::string(80, 'w'));
    EXPECT_EQ(static_cast<unsigned char>(LocalChar(1, 1)), 0xCD);
}

TEST_F(OutputTest, ABackspaceReachesThePortAsEraseAndTheCaptureAsOneByte) {
    StartDoor(true, Caller::kPort);
    door::DoorInfo.SetFlag(door::info::kCaptureOn, true);
    platform::AssignText(door::CaptureFile, "C:\\CAP.TXT");
    platform::RewriteText(door::CaptureFile);
    WC("ab\b");
    door::EraseBack(1);
    EXPECT_EQ(Esc(CallerBytes()), Esc("ab\b \b\b \b \b \b"));
    platform::CloseText(door::CaptureFile);
    EXPECT_EQ(Esc(ReadFile("CAP.TXT")), Esc("ab\b\b \b"));
}

TEST_F(OutputTest, ABackspaceWaitsForRoomForItsThreeBytes) {
    for (std::uint16_t room : {1, 2, 3}) {
        StartDoor(true, Caller::kPort);
        // Slow enough that the buffer stays full while it is filled, fast enough that
        // a drain of the whole buffer takes less than its 100-tick limit.
        serial::SetLine(door::DoorPort, 9600, 'N', 8, 1);
        std::string sent;
        while (serial::OutputFree(door::DoorPort) > room) {
            serial::PutChar(door::DoorPort, 'x');
            sent += 'x';
        }
        serial::PortStatus = 0;
        door::SendRemote("\b");
        EXPECT_EQ(serial::PortStatus, 0) << room << " bytes free: no byte dropped";
        const std::string got = CallerBytes();
        EXPECT_EQ(Esc(got.substr(got.size() < 8 ? 0 : got.size() - 8)), Esc("xxxxx\b \b")) << room;
        EXPECT_EQ(got.size(), sent.size() + 3) << room;
        TearDown();
        SetUp();
    }
}

TEST_F(OutputTest, ALocalCallSendsNothingToThePortButStillCaptures) {
    StartDoor(true, Caller::kPort);
    door::DoorInfo.SetFlag(door::info::kLocalMode, true);
    door::DoorInfo.SetFlag(door::info::kCaptureOn, true);
    platform::AssignText(door::CaptureFile, "C:\\CAP.TXT");
    platform::RewriteText(door::CaptureFile);
    WC("@X1Ehello\r\n");
    door::EchoTextLn("there");
    EXPECT_EQ(CallerBytes(), "");
    platform::CloseText(door::CaptureFile);
    EXPECT_EQ(Esc(ReadFile("CAP.TXT")), Esc("\x1b[0;34;44m\x1b[1;33mhello\r\nthere\r\n"));
}

// A screen of many colour codes, longer than the window, of lines under 80 columns and
// with no bright white on a coloured background (which the colour tables show differently
// on the two sides, see below).
std::string ColourfulScreen() {
    std::string s;
    const char digits[] = "0123456789ABCDE";
    for (int line = 0; line < 32; ++line) {
        for (int k = 0; k < 12; ++k) {
            s += "@X";
            s += static_cast<char>('0' + (line + k) % 8);
            s += digits[(line * 3 + k) % 15];
            s += static_cast<char>('A' + (line + k) % 26);
            s += "\xdb";
            s += (k % 3 == 0) ? " " : "";
        }
        if (line % 7 == 3) s += "@X0Fplain @X07grey";
        s += "\r\n";
    }
    return s;
}

void ExpectSameScreens(const spintest::CallerScreen& caller, const std::string& what) {
    for (int row = 1; row <= 25; ++row) {
        for (int col = 1; col <= 80; ++col) {
            ASSERT_EQ(caller.Char(row, col), LocalChar(row, col))
                << what << " row " << row << " col " << col;
            if (caller.Char(row, col) != ' ') {
                ASSERT_EQ(caller.Attr(row, col), LocalAttr(row, col))
                    << what << " row " << row << " col " << col;
            }
        }
    }
}

TEST_F(OutputTest, TheCallersRenderedScreenMatchesTheLocalOne) {
    StartDoor(true, Caller::kPort);
    const std::string screen = ColourfulScreen();
    std::size_t at = 0;
    while (at < screen.size()) {
        std::size_t end = screen.find("\r\n", at) + 2;
        WC(screen.substr(at, end - at));
        at = end;
    }
    spintest::CallerScreen caller;
    caller.Feed(CallerBytes());
    ExpectSameScreens(caller, "colour screen");
    EXPECT_EQ(caller.CursorRow(), door::CurRow);
    EXPECT_EQ(caller.CursorColumn(), door::CurCol);
}

TEST_F(OutputTest, ClearScreenAndBrightColoursAfterABackground) {
    StartDoor(true, Caller::kPort);
    WC("junk\r\n@X47red@CLS@@X1Eyellow on blue@X1Bcyan\r\n@X5Dmagenta@X07 grey\r\n");
    spintest::CallerScreen caller;
    caller.Feed(CallerBytes());
    EXPECT_EQ(caller.Row(1).substr(0, 20), "yellow on bluecyan  ");
    EXPECT_EQ(caller.Attr(1, 1), 0x1E);
    EXPECT_EQ(caller.Attr(1, 15), 0x1B);  // the background was sent again after bright yellow
    EXPECT_EQ(caller.Attr(2, 1), 0x5D);
    EXPECT_EQ(caller.Attr(2, 9), 0x07);
    EXPECT_EQ(caller.Row(3), std::string(80, ' '));
    for (int row = 1; row <= 3; ++row) EXPECT_EQ(caller.Row(row), LocalRow(row)) << row;
    for (int col : {1, 15}) EXPECT_EQ(LocalAttr(1, col), caller.Attr(1, col)) << col;
    EXPECT_EQ(LocalAttr(2, 1), 0x5D);

    // Bright white keeps the code's background on both sides.
    WC("@X1Fbright");
    caller.Feed(CallerBytes().substr(CallerBytes().rfind(" grey\r\n") + 7));
    EXPECT_EQ(LocalAttr(3, 1), 0x1F);
    EXPECT_EQ(caller.Attr(3, 1), 0x1F);
}

TEST_F(OutputTest, LongAndExactlyEightyColumnLinesOnTheCallersTerminal) {
    StartDoor(true, Caller::kPort);
    WC(std::string(80, 'e') + "\r\n");
    WC("@X02" + std::string(100, 'l') + "\r\n");
    WC("end");
    spintest::CallerScreen caller;
    caller.Feed(CallerBytes());
    // A VT-style terminal holds the wrap at column 80, so the CR LF after 80 columns
    // opens no empty row there, and neither does the local screen.
    EXPECT_EQ(caller.Row(1), std::string(80, 'e'));
    EXPECT_EQ(caller.Row(2), std::string(80, 'l'));
    EXPECT_EQ(caller.Row(3).substr(0, 21), std::string(20, 'l') + " ");
    EXPECT_EQ(caller.Row(4).substr(0, 4), "end ");
    EXPECT_EQ(caller.Attr(2, 1), 0x02);
    for (int row = 1; row <= 5; ++row) EXPECT_EQ(LocalRow(row), caller.Row(row)) << row;
}

}  // namespace
