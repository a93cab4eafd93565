// The local ANSI interpreter on the console window: cursor commands, clears, colours,
// save and restore, and what it swallows or shows.
#include "door/ansi.h"

#include <gtest/gtest.h>

#include <string>

#include "door/colorcode.h"
#include "door/display.h"
#include "door/output.h"
#include "door/state.h"
#include "platform/runtime.h"
#include "tests/door/door_fixture.h"
#include "video/screen.h"

namespace {

using spintest::LocalAttr;
using spintest::LocalChar;
using spintest::LocalRow;

class AnsiTest : public spintest::DoorTest {
protected:
    void Feed(std::string_view text) {
        for (char c : text) door::AnsiChar(c);
    }
};

struct MoveCase {
    bool status_line;  // window rows 3..25 (23 rows) instead of 1..25
    int x, y;          // start, window coordinates
    const char* text;
    int want_x, want_y;
};

const MoveCase kMoves[] = {
    {false, 1, 1, "\x1b[10;20H", 20, 10},
    {false, 5, 5, "\x1b[H", 1, 1},
    {false, 5, 5, "\x1b[0;0H", 1, 1},
    {false, 5, 5, "\x1b[4;9f", 9, 4},
    {false, 5, 5, "\x1b[7H", 1, 7},
    {false, 5, 5, "\x1b[30;100H", 80, 25},
    {true, 5, 5, "\x1b[30;100H", 80, 23},  // limited to the 23-row window
    {true, 5, 5, "\x1b[23;80H", 80, 23},
    {false, 5, 5, "\x1b[300;2H", 2, 25},  // 300 acts as 44, then limited to 25
    {true, 1, 20, "\x1b[5B", 1, 23},      // down to the window's last row
    {true, 1, 20, "\x1b[2B", 1, 22},
    {false, 1, 20, "\x1b[B", 1, 21},
    {false, 1, 20, "\x1b[9B", 1, 25},
    {false, 78, 3, "\x1b[5C", 80, 3},
    {false, 3, 3, "\x1b[5D", 1, 3},
    {false, 3, 3, "\x1b[0D", 2, 3},
    {false, 4, 10, "\x1b[3A", 4, 7},
    {false, 4, 2, "\x1b[9A", 4, 1},
    {false, 5, 5, "\x1b[u", 5, 5},  // nothing saved yet: 0,0 is outside the window
    {false, 5, 6, "\x1b[s\x1b[20;30H\x1b[u", 5, 6},
    {false, 5, 5, "\x1b[?7h", 5, 5},  // a private sequence is read whole and ignored
    {false, 5, 5, "\x1b[12G", 12, 5},
    {false, 5, 5, "\x1b[G", 1, 5},
    {false, 5, 5, "\x1b[99G", 80, 5},
    {false, 5, 5, "\x1b[2\nH", 6, 6},  // a LF ends the sequence, moves down; H is text
    {false, 5, 5, "\x1bXab", 7, 5},    // X after ESC is dropped, ab shown
    {false, 5, 5, "\x1b[1;2;3;4;5;6;7;8;9H", 2, 1},
};

TEST_F(AnsiTest, CursorCommandsStayInsideTheWindow) {
    for (const MoveCase& c : kMoves) {
        StartDoor(true, Caller::kCapture, c.status_line);
        platform::GotoXY(static_cast<std::uint8_t>(c.x), static_cast<std::uint8_t>(c.y));
        Feed(c.text);
        EXPECT_EQ(platform::WhereX(), c.want_x) << spintest::Printable(c.text);
        EXPECT_EQ(platform::WhereY(), c.want_y) << spintest::Printable(c.text);
        EXPECT_EQ(door::AnsiState, door::kAnsiNormal);
    }
}

TEST_F(AnsiTest, TextShownForAnEndedSequence) {
    StartDoor(true);
    platform::GotoXY(5, 5);
    Feed("\x1b[?7h\x1bXab\x1b[12;34zq\x1b[1;2;3tr\x1b[ @s");
    EXPECT_EQ(LocalRow(5).substr(4, 6), "abqrs ");
}

struct ColourCase {
    std::uint8_t start;
    const char* text;
    std::uint8_t want;
};

const ColourCase kColours[] = {
    {0x1E, "\x1b[m", 0x07},  // no parameter is a 0
    {0x1E, "\x1b[0m", 0x07},
    {0x07, "\x1b[1;33;44m", 0x1E},
    {0x07, "\x1b[7m", 0x70},
    {0x1E, "\x1b[5;7m", 0xE9},          // reverse video keeps the bright bit
    {0x07, "\x1b[1;31;44;5;7m", 0xC9},  // long lists are read whole
    {0x9F, "\x1b[22m", 0x97},
    {0x9F, "\x1b[25m", 0x1F},
    {0x1C, "\x1b[39m", 0x1F},
    {0x1C, "\x1b[49m", 0x0C},
    {0x17, "\x1b[94m", 0x19},
    {0x17, "\x1b[103m", 0x67},
    {0x07, "\x1b[38;5;196;1m", 0x0C},  // 255,0,0: red
    {0x07, "\x1b[48;2;1;2;3;44m", 0x17},
    {0x4F, "\x1b[32m", 0x4A},
    {0x0F, "\x1b[47m", 0x7F},
    {0x07, "\x1b[99;3;38m", 0x07},
    {0x07, "\x1b[291m", 0x05},  // 291 acts as 35: magenta
    {0x07, "\x1b[1;", 0x07},    // not finished yet
};

TEST_F(AnsiTest, ColourParametersChangeTheConsoleAttribute) {
    for (const ColourCase& c : kColours) {
        StartDoor(true);
        platform::SetTextAttr(c.start);
        Feed(c.text);
        EXPECT_EQ(platform::TextAttr(), c.want) << spintest::Printable(c.text);
    }
    // A sequence left open at the end of one text goes on with the next.
    StartDoor(true);
    door::EchoText("\x1b[1;");
    door::EchoText("31mA");
    EXPECT_EQ(LocalChar(1, 1), 'A');
    EXPECT_EQ(LocalAttr(1, 1), 0x0C);
}

TEST_F(AnsiTest, NoLocalAnsiColorSwallowsColourSequencesWithoutEffect) {
    StartDoor(true);
    door::BbsConfig.SetFlag(door::cfg::kNoLocalAnsiColor, true);
    platform::SetTextAttr(0x1E);
    Feed("\x1b[0;31;47mX\x1b[5;2H");
    EXPECT_EQ(platform::TextAttr(), 0x1E);
    EXPECT_EQ(LocalChar(1, 1), 'X');
    EXPECT_EQ(LocalAttr(1, 1), 0x1E);
    EXPECT_EQ(platform::WhereY(), 5);  // other commands still act
}

TEST_F(AnsiTest, ClearsOfTheWindowAndOfTheLine) {
    struct ClearCase {
        const char* text;
        bool clears_window;
    };
    const ClearCase cases[] = {
        {"\x1b[2J", true},
        {"\x0c", true},
        {"\x1b[2;0J", true},
        {"\x1b[3J", false},
    };
    for (const ClearCase& c : cases) {
        StartDoor(true, Caller::kCapture, /*status_line=*/true);
        platform::ConWrite("first\r\nsecond");
        door::LineCount = 9;
        door::CurRow = 9;
        Feed(c.text);
        EXPECT_EQ(LocalRow(3).substr(0, 6), c.clears_window ? "      " : "first ")
            << spintest::Printable(c.text);
        EXPECT_EQ(door::LineCount, c.clears_window ? 0 : 9) << spintest::Printable(c.text);
        if (c.clears_window) {
            EXPECT_EQ(door::CurRow, 3);
            EXPECT_EQ(platform::WhereY(), 1);
        }
    }
    // The parts of the window and of the row, in the current colours: cursor at row 2,
    // column 4 of rows "abcdefgh".
    struct PartCase {
        const char* text;
        const char* rows[3];
    };
    const PartCase parts[] = {
        {"\x1b[K", {"abcdefgh", "abc     ", "abcdefgh"}},
        {"\x1b[0K", {"abcdefgh", "abc     ", "abcdefgh"}},
        {"\x1b[1K", {"abcdefgh", "    efgh", "abcdefgh"}},
        {"\x1b[2K", {"abcdefgh", "        ", "abcdefgh"}},
        {"\x1b[J", {"abcdefgh", "abc     ", "        "}},
        {"\x1b[1J", {"        ", "    efgh", "abcdefgh"}},
    };
    for (const PartCase& c : parts) {
        StartDoor(true);
        platform::ConWrite("abcdefgh\r\nabcdefgh\r\nabcdefgh");
        platform::SetTextAttr(0x40);
        platform::GotoXY(4, 2);
        Feed(c.text);
        for (int row = 1; row <= 3; ++row)
            EXPECT_EQ(LocalRow(row).substr(0, 8), c.rows[row - 1])
                << spintest::Printable(c.text) << " row " << row;
        EXPECT_EQ(platform::WhereX(), 4);
        EXPECT_EQ(platform::WhereY(), 2);
        EXPECT_EQ(LocalAttr(2, 80), c.rows[1][7] == ' ' ? 0x40 : 0x07)
            << spintest::Printable(c.text);
    }
}

// The scroll region, lines and characters inserted and deleted, and the wrap mode act on the
// console window: with the status panel on, its 23 rows below the panel, which they never
// touch; and on echoed text as on a screen's.
TEST_F(AnsiTest, RegionsLinesAndModesActInsideTheWindow) {
    struct Case {
        const char* what;
        const char* text;
        const char* rows[4];          // screen rows 3 to 6, window rows 1 to 4: 6 columns each
        const char* row3_end = "  ";  // the last two columns of screen row 3
    };
    const Case cases[] = {
        {"a line feed on the region's last row scrolls the region alone",
         "\x1b[2;4r\x1b[4;1H\n",
         {"1 one ", "3 thre", "4 four", "      "}},
        {"below the region, the window's last row does not scroll",
         "\x1b[2;4r\x1b[23;1H\n\n",
         {"1 one ", "2 two ", "3 thre", "4 four"}},
        {"a region past the window's end ends at it",
         "\x1b[22;99r\x1b[23;1H\n",
         {"1 one ", "2 two ", "3 thre", "4 four"}},
        {"a region of no rows is the whole window",
         "\x1b[4;2r\x1b[23;1H\n",
         {"2 two ", "3 thre", "4 four", "      "}},
        {"text wrapping on the region's last row scrolls it",
         "\x1b[1;2r\x1b[2;80Hab",
         {"2 two ", "b     ", "3 thre", "4 four"},
         " a"},
        {"lines inserted at the cursor's row",
         "\x1b[2;1H\x1b[2L",
         {"1 one ", "      ", "      ", "2 two "}},
        {"lines deleted within the region",
         "\x1b[1;3r\x1b[2;1H\x1b[M",
         {"1 one ", "3 thre", "      ", "4 four"}},
        {"lines inserted outside the region do nothing",
         "\x1b[3;4r\x1b[1;1H\x1b[L",
         {"1 one ", "2 two ", "3 thre", "4 four"}},
        {"characters inserted and deleted",
         "\x1b[1;2H\x1b[2@\x1b[2;1H\x1b[P",
         {"1   on", " two  ", "3 thre", "4 four"}},
        {"without the wrap mode the last column takes every character",
         "\x1b[?7l\x1b[1;79Habcd\x1b[?7h\x1b[2;1H",
         {"1 one ", "2 two ", "3 thre", "4 four"},
         "ad"},
    };
    // As a screen file's text (the tracked cursor, direct writes) and as echoed text (the
    // console's own).
    for (const Case& c : cases) {
        for (bool echo : {false, true}) {
            StartDoor(true, Caller::kCapture, /*status_line=*/true);
            video::VideoWrite(platform::Text("PANEL"), 1, 1, 0x1F);
            platform::ConWrite("1 one\r\n2 two\r\n3 three\r\n4 four");
            platform::GotoXY(1, 1);
            if (echo) {
                door::EchoText(c.text);
            } else {
                door::ColorWriter writer(door::ColorWriter::Escapes::kCarriedOut);
                writer.Begin();
                writer.Put(c.text);
                writer.End();
            }
            const std::string what = std::string(c.what) + (echo ? ", echoed" : ", shown");
            EXPECT_EQ(LocalRow(1).substr(0, 5), "PANEL") << what;
            for (int row = 3; row <= 6; ++row)
                EXPECT_EQ(LocalRow(row).substr(0, 6), c.rows[row - 3]) << what << ", row " << row;
            EXPECT_EQ(LocalRow(3).substr(78, 2), c.row3_end) << what;
        }
    }
}

TEST_F(AnsiTest, EscSevenAndEightSaveTheCursorAndItsColours) {
    const std::string save = std::string("\x1b") + '7', restore = std::string("\x1b") + '8';
    StartDoor(true, Caller::kCapture, /*status_line=*/true);
    Feed(restore + "a");  // nothing saved: the window's top left, grey on black
    EXPECT_EQ(LocalChar(3, 1), 'a');
    Feed("\x1b[5;9H\x1b[1;31;44m" + save + "\x1b[0m\x1b[20;20Hb" + restore + "c");
    EXPECT_EQ(LocalChar(7, 9), 'c');
    EXPECT_EQ(LocalAttr(7, 9), 0x1C);
    EXPECT_EQ(LocalAttr(22, 20), 0x07);
    // The colours stay as they are where the BBS turned local ANSI colours off.
    door::BbsConfig.SetFlag(door::cfg::kNoLocalAnsiColor, true);
    Feed("\x1b[30;47m" + save + "\x1b[1;1H" + restore + "d");
    EXPECT_EQ(LocalChar(7, 10), 'd');
    EXPECT_EQ(LocalAttr(7, 10), 0x1C);
}

TEST_F(AnsiTest, NextAnsiParamTakesNumbersFromTheFront) {
    struct ParamCase {
        const char* params;
        std::uint16_t value;
        const char* rest;
    };
    const ParamCase cases[] = {
        {"12;34", 12, "34"}, {"7", 7, ""},   {"", 0, ""},      {";5", 0, "5"},
        {"5;", 5, ""},       {";;", 0, ";"}, {"65537", 1, ""}, {"0002;1", 2, "1"},
    };
    for (const ParamCase& c : cases) {
        door::AnsiParams = c.params;
        EXPECT_EQ(door::NextAnsiParam(), c.value) << c.params;
        EXPECT_EQ(std::string(door::AnsiParams.View()), c.rest) << c.params;
    }
}

TEST_F(AnsiTest, EchoTextSendsTheTextAndTracksTheConsoleCursor) {
    StartDoor(true, Caller::kCapture, /*status_line=*/true);
    door::EchoText("\x1b[5;10Hhi");
    EXPECT_EQ(door::CurCol, 12);
    EXPECT_EQ(door::CurRow, 7);  // window row 5 is screen row 7
    EXPECT_EQ(LocalRow(7).substr(9, 3), "hi ");
    door::EchoTextLn("!");
    EXPECT_EQ(door::CurCol, 1);
    EXPECT_EQ(door::CurRow, 8);
    EXPECT_EQ(spintest::Printable(CallerBytes()), spintest::Printable("\x1b[5;10Hhi!\r\n"));
}

}  // namespace
