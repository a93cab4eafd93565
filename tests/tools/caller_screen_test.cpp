// The caller's screen the tests and the tools render with: what it does where a DOS ANSI
// terminal differs from libvterm's VT100 (ESC [2J homes, ESC [s and ESC [u), sequences
// with more parameters than libvterm holds, bytes fed in pieces, colours past the 16 ANSI
// ones; and spinview, which draws with it, on such bytes.
#include "tools/support/caller_screen.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/tools/run_tool.h"

namespace {

using spintest::CallerScreen;

std::string Params(int n, const std::string& each) {
    std::string s;
    for (int i = 0; i < n; ++i) s += (i ? ";" : "") + each;
    return s;
}

struct PlaceCase {
    const char* what;
    std::string bytes;
    const char* row1;  // the first 8 columns
    int cursor_row, cursor_column;
};

TEST(CallerScreenTest, SequencesActAsOnABbsCallersTerminal) {
    const PlaceCase cases[] = {
        {"ESC [s and ESC [u save and restore the position", "ab\x1b[s\x1b[5;5Hx\x1b[uy", "aby     ",
         1, 4},
        {"ESC [s leaves the cursor where it is", "ab\x1b[sX", "abX     ", 1, 4},
        {"ESC [u before any ESC [s leaves it too", "ab\x1b[uX", "abX     ", 1, 4},
        {"the last ESC [s counts", "a\x1b[sb\x1b[s\x1b[9;9H\x1b[uX", "abX     ", 1, 4},
        {"a private ESC [?s is libvterm's", "ab\x1b[?sX", "abX     ", 1, 4},
        {"ESC [2J clears and homes", "ab\x1b[2Jc", "c       ", 1, 2},
        {"so does ESC [2;0J", "ab\x1b[2;0Jc", "c       ", 1, 2},
        {"ESC [1J clears and stays", "ab\x1b[1Jc", "  c     ", 1, 4},
        {"17 empty parameters: the 17th and its 1 are dropped", "a\x1b[" + Params(17, "") + "1mb",
         "ab      ", 1, 3},
        {"40 parameters of a position: the first two place it", "\x1b[" + Params(40, "3") + "Hx",
         "        ", 3, 4},
        {"colons count as separators too", "a\x1b[" + std::string(30, ':') + "mb", "ab      ", 1,
         3},
        {"a control byte inside a sequence acts, the sequence goes on",
         "ab\x1b[" + Params(20, "2") + "\r" + Params(20, "1") + "Hx", "ab      ", 2, 3},
    };
    for (const PlaceCase& c : cases) {
        // Whole, and a byte at a time: a sequence cut by the end of one Feed goes on.
        for (bool pieces : {false, true}) {
            CallerScreen screen;
            if (pieces) {
                for (char ch : c.bytes) screen.Feed(std::string_view(&ch, 1));
            } else {
                screen.Feed(c.bytes);
            }
            const std::string what = std::string(c.what) + (pieces ? ", a byte at a time" : "");
            EXPECT_EQ(screen.Row(1).substr(0, 8), c.row1) << what;
            EXPECT_EQ(screen.CursorRow(), c.cursor_row) << what;
            EXPECT_EQ(screen.CursorColumn(), c.cursor_column) << what;
        }
    }
}

TEST(CallerScreenTest, ParametersPastTheSixteenthAreDropped) {
    struct Case {
        int zeros;  // parameters of 0 before a 1 (bold)
        std::uint8_t attr;
    };
    for (const Case& c : {Case{14, 0x0F}, Case{15, 0x0F}, Case{16, 0x07}, Case{60, 0x07}}) {
        CallerScreen screen;
        screen.Feed("\x1b[" + Params(c.zeros, "0") + ";1mX");
        EXPECT_EQ(screen.Char(1, 1), 'X') << c.zeros;
        EXPECT_EQ(screen.Attr(1, 1), c.attr) << c.zeros << " parameters before the 1";
    }
}

TEST(CallerScreenTest, ColoursBeyondTheSixteenTakeTheNearestPcColour) {
    struct Case {
        const char* sgr;
        std::uint8_t attr;
    };
    const Case cases[] = {
        {"38;5;12", 0x09},           // the 16 are the ANSI colours: bright blue
        {"48;5;12", 0x17},           // a bright background shows as the dark one
        {"38;5;196", 0x04},          // cube 255,0,0: red is nearer than light red
        {"38;5;46", 0x02},           // 0,255,0: green
        {"38;5;231", 0x0F},          // 255,255,255: white
        {"38;5;244", 0x07},          // grey 128: light grey is nearer than dark grey
        {"38;5;232", 0x00},          // grey 8: black
        {"38;2;255;255;85", 0x0E},   // yellow
        {"48;2;255;255;85", 0x67},   // yellow behind: brown
        {"38;2;170;85;0", 0x06},     // brown
        {"1;38;2;0;0;170", 0x09},    // blue, bold
        {"38;2;300;0;0", 0x00},      // libvterm keeps the low byte: 44,0,0 is black
        {"38;5;196;48;5;21", 0x14},  // red on blue
        {"1;5;7", 0xF8},             // reverse video keeps the bright bit
        {"7;31", 0x40},              // red reversed: a red background
        {"94;22", 0x09},             // a bright colour stays bright without bold
        {"94;34", 0x01},
    };
    for (const Case& c : cases) {
        CallerScreen screen;
        screen.Feed(std::string("\x1b[") + c.sgr + "mX");
        EXPECT_EQ(screen.Attr(1, 1), c.attr) << c.sgr;
    }
}

TEST(SpinviewTool, DrawsAScreenWhoseSequencesHaveMoreParametersThanLibvtermHolds) {
    const std::filesystem::path file =
        std::filesystem::path(::testing::TempDir()) / ("spinview-" + std::to_string(::getpid()));
    {
        std::ofstream out(file, std::ios::binary);
        out << "a\x1b[" << Params(17, "") << "1mb\r\n\x1b[" << Params(300, "5") << "mc\r\n";
    }
    const spintest::ToolResult r =
        spintest::RunTool(std::string(SPIN_BIN_DIR) + "/spinview " + file.string());
    std::filesystem::remove(file);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.out.substr(0, 3), "ab ") << r.out;
    EXPECT_EQ(r.out.substr(81, 2), "c ") << r.out;
}

}  // namespace
