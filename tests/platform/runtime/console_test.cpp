// The console: writing, wrapping and scrolling inside the window, cursor rules, colours in
// video memory, the hardware cursor and extended keys.
#include <vector>

#include "fixture.h"
#include "platform/host/pc/keyboard.h"

namespace {

using namespace platform;
using rttest::CellAttr;
using rttest::CellChar;
using rttest::RowText;

class ConsoleTest : public rttest::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        // Record the cursor moves the console asks of the BIOS.
        host::ThePc().SetBios(0x10, [this](Regs& r) {
            if (r.ah() == 0x02) cursor_moves_.push_back({r.dl(), r.dh()});
        });
        SetTextAttr(0x07);
        Window(1, 1, 80, 25);
        ClrScr();
    }
    struct Pos {
        int col, row;  // 0-based, as the BIOS takes them
    };
    std::vector<Pos> cursor_moves_;
};

TEST_F(ConsoleTest, WrapsAtTheWindowsRightEdgeAndScrollsOnlyItsRows) {
    ConWrite("outside");  // row 1, left alone by the window's scroll
    Window(10, 5, 20, 7);
    EXPECT_EQ(WhereX(), 1);
    EXPECT_EQ(WhereY(), 1);
    ConWrite("ABCDEFGHIJKLMNO");  // 15 characters into an 11-column window
    EXPECT_EQ(RowText(5, 10, 20), "ABCDEFGHIJK");
    EXPECT_EQ(RowText(6, 10, 14), "LMNO ");
    EXPECT_EQ(CellChar(21, 5), ' ');  // nothing past the right edge
    EXPECT_EQ(WhereX(), 5);
    EXPECT_EQ(WhereY(), 2);

    ConWrite("\r\nrow3\r\nrow4");  // the LF on the last row scrolls the window up
    EXPECT_EQ(RowText(5, 10, 20), "LMNO       ");
    EXPECT_EQ(RowText(6, 10, 20), "row3       ");
    EXPECT_EQ(RowText(7, 10, 20), "row4       ");
    EXPECT_EQ(WhereY(), 3);
    EXPECT_EQ(RowText(1, 1, 7), "outside");
    EXPECT_EQ(RowText(8, 10, 20), std::string(11, ' '));

    // A character in the bottom-right corner wraps and scrolls at once.
    GotoXY(11, 3);
    ConWrite("Z");
    EXPECT_EQ(RowText(6, 10, 20), "row4      Z");
    EXPECT_EQ(RowText(7, 10, 20), std::string(11, ' '));
    EXPECT_EQ(WhereX(), 1);
    EXPECT_EQ(WhereY(), 3);
}

TEST_F(ConsoleTest, ControlCharacters) {
    struct Case {
        const char* text;
        const char* row1;  // first 8 cells of row 1
        int x, y;
    };
    const Case cases[] = {
        {"abc\rX", "Xbc     ", 2, 1},
        {"abc\nX", "abc     ", 5, 2},  // LF keeps the column
        {"abc\r\nX", "abc     ", 2, 2},
        {"abc\b\bX", "aXc     ", 3, 1},  // BS moves left without erasing
        {"\b\bab", "ab      ", 3, 1},    // and stops at the left edge
        {"a\ab", "ab      ", 3, 1},      // BEL draws nothing
        {"a\tb", "a\tb     ", 4, 1},     // other control bytes are drawn
    };
    for (const Case& c : cases) {
        ClrScr();
        ConWrite(c.text);
        EXPECT_EQ(RowText(1, 1, 8), c.row1) << c.text;
        EXPECT_EQ(WhereX(), c.x) << c.text;
        EXPECT_EQ(WhereY(), c.y) << c.text;
    }
}

TEST_F(ConsoleTest, GotoXYOutsideTheWindowIsIgnored) {
    Window(1, 3, 80, 25);
    GotoXY(5, 4);
    EXPECT_EQ(WhereX(), 5);
    EXPECT_EQ(WhereY(), 4);
    for (auto [x, y] : {std::pair{0, 1}, {1, 0}, {81, 1}, {1, 24}, {200, 200}}) {
        GotoXY(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y));
        EXPECT_EQ(WhereX(), 5) << x << "," << y;
        EXPECT_EQ(WhereY(), 4) << x << "," << y;
    }
    GotoXY(80, 23);  // the window's last cell
    EXPECT_EQ(WhereX(), 80);
    EXPECT_EQ(WhereY(), 23);
    ASSERT_FALSE(cursor_moves_.empty());
    EXPECT_EQ(cursor_moves_.back().col, 79);
    EXPECT_EQ(cursor_moves_.back().row, 24);
}

TEST_F(ConsoleTest, ABadWindowIsIgnored) {
    Window(5, 5, 10, 10);
    for (auto w : {ConsoleWindow{0, 1, 80, 25},
                   {1, 1, 81, 25},
                   {1, 1, 80, 26},
                   {10, 1, 9, 25},
                   {1, 9, 80, 8}}) {
        Window(w.left, w.top, w.right, w.bottom);
        EXPECT_EQ(CurrentWindow().left, 5);
        EXPECT_EQ(CurrentWindow().bottom, 10);
    }
}

TEST_F(ConsoleTest, ColoursGoIntoVideoMemory) {
    EXPECT_EQ(TextAttr(), 0x07);
    TextColor(14);
    TextBackground(1);
    ConWrite("Y");
    TextColor(4 | 0x80);  // blink
    ConWrite("R");
    TextBackground(15);  // only bits 0-2 count
    ConWrite("W");
    EXPECT_EQ(CellAttr(1, 1), 0x1E);
    EXPECT_EQ(CellAttr(2, 1), 0x94);
    EXPECT_EQ(CellAttr(3, 1), 0xF4);

    // Clearing uses the current colours, and only inside the window.
    SetTextAttr(0x20);
    Window(2, 2, 4, 3);
    ClrScr();
    EXPECT_EQ(CellAttr(2, 2), 0x20);
    EXPECT_EQ(CellAttr(4, 3), 0x20);
    EXPECT_EQ(CellAttr(5, 3), 0x07);
    EXPECT_EQ(CellAttr(1, 2), 0x07);
    EXPECT_EQ(CellAttr(3, 1), 0xF4);
}

TEST_F(ConsoleTest, ClrEolClearsToTheWindowsEdge) {
    ConWrite(std::string(80, 'x'));
    Window(1, 1, 40, 25);
    GotoXY(10, 1);
    ClrEol();
    EXPECT_EQ(RowText(1, 1, 9), std::string(9, 'x'));
    EXPECT_EQ(RowText(1, 10, 40), std::string(31, ' '));
    EXPECT_EQ(RowText(1, 41, 80), std::string(40, 'x'));
    EXPECT_EQ(WhereX(), 10);
}

TEST_F(ConsoleTest, TheHardwareCursorFollows) {
    Window(1, 3, 80, 25);
    ConWrite("ab");
    ASSERT_FALSE(cursor_moves_.empty());
    EXPECT_EQ(cursor_moves_.back().col, 2);
    EXPECT_EQ(cursor_moves_.back().row, 2);
}

TEST_F(ConsoleTest, StartsWhereTheBiosLeftTheCursor) {
    *host::ThePc().Linear(0x40, 0x50) = 7;  // column 8
    *host::ThePc().Linear(0x40, 0x51) = 2;  // row 3
    ConsoleInit();
    EXPECT_EQ(WhereX(), 8);
    EXPECT_EQ(WhereY(), 3);
    EXPECT_EQ(CurrentWindow().right, 80);
    EXPECT_EQ(CurrentWindow().bottom, 25);
}

TEST_F(ConsoleTest, ExtendedKeysReadAsZeroThenTheScanCode) {
    EXPECT_FALSE(KeyPressed());
    host::PushKey(0x3B, 0);  // F1
    host::PushKey(0x1E, 'a');
    host::PushKey(0x2D, 0);  // Alt-X
    EXPECT_TRUE(KeyPressed());
    EXPECT_EQ(ReadKey(), 0);
    EXPECT_TRUE(KeyPressed());  // the scan code is still to come
    EXPECT_EQ(ReadKey(), 0x3B);
    EXPECT_EQ(ReadKey(), 'a');
    EXPECT_EQ(ReadKey(), 0);
    EXPECT_EQ(ReadKey(), 0x2D);
    EXPECT_FALSE(KeyPressed());
}

}  // namespace
