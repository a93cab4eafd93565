// The local screen: the text the caller is sent, drawn by direct video writes at the tracked
// cursor, with the console window scrolled at its bottom and the wrap at column 80 held as a
// caller's terminal holds it; a screen file's escape sequences carried out by the local ANSI
// interpreter from the tracked cell.
#include "door/local.h"

#include "door/ansi.h"
#include "door/chars.h"
#include "door/state.h"
#include "platform/machine.h"
#include "platform/runtime.h"
#include "video/screen.h"

namespace door {

namespace {

// Scrolls the console window up one line: the console scrolls when a line end is
// written with its cursor on the window's bottom row, so the cursor is put there first
// (within one WriteColor call the console cursor is not moved by the direct writes).
void ScrollWindow() {
    const platform::ConsoleWindow w = platform::CurrentWindow();
    platform::GotoXY(1, static_cast<std::uint8_t>(w.bottom - w.top + 1));
    platform::ConWriteLn();
}

// Puts the console cursor at column 1 of the tracked row (ignored by the console when the
// row lies outside its window).
void FollowRow() {
    const platform::ConsoleWindow w = platform::CurrentWindow();
    if (CurRow >= w.top) platform::GotoXY(1, static_cast<std::uint8_t>(CurRow - w.top + 1));
}

// A character written at column 80 leaves the cursor there with the wrap held, as a
// caller's terminal holds it: the next printable character wraps first, while a line end
// (or a cursor move) takes the cursor on from column 80, so an 80-column line and its CR
// LF take one row. The wrap is held at the tracked cell it was set at; anything that moves
// CurCol or CurRow elsewhere lets it go.
bool wrap_held = false;
std::uint8_t wrap_row = 0;
bool after_cr = false;  // the last byte shown was a CR, so a LF now completes its line end

constexpr std::uint8_t kLastColumn = 80;
constexpr std::uint8_t kTabWidth = 8;

bool WrapHeld() { return wrap_held && CurCol == kLastColumn && CurRow == wrap_row; }

// One row down at the same column, scrolling the window at its bottom; with a scroll region
// set, scrolling the region at its last row, and staying on the window's last row below it.
void RowDown() {
    if (ScrollTop != 0) {
        const std::uint8_t top = platform::CurrentWindow().top;
        if (CurRow == top + RegionBottom() - 1) {
            ScrollRegionUp();
            return;
        }
        if (CurRow >= WindowBottom) return;
    }
    ++CurRow;
    if (CurRow > WindowBottom) {
        CurRow = WindowBottom;
        ScrollWindow();
    } else {
        // The console cursor follows to the tracked row, where its next line end belongs.
        FollowRow();
    }
}

void ShowLocal(char ch) {
    const bool held = WrapHeld();
    const bool line_end = after_cr && ch == '\n';
    after_cr = ch == '\r';
    switch (ch) {
        case '\0':
        case kBell:
            return;  // a terminal shows nothing for them and keeps its cursor (and wrap)
        case '\n':
            // The LF of a CR LF: the CR has moved down already. A LF alone moves down a
            // row and keeps the column, as art uses it.
            wrap_held = false;
            if (!line_end) RowDown();
            return;
        case '\r':
            wrap_held = false;
            CurCol = 1;
            RowDown();
            return;
        case kTab: {
            if (held) return;  // already at the last tab stop, the wrap still held
            const int next = (CurCol - 1) / kTabWidth * kTabWidth + kTabWidth + 1;
            CurCol = static_cast<std::uint8_t>(next > kLastColumn ? kLastColumn : next);
            return;
        }
        case kBackspace:
            // At column 1 the caller's terminal stays at column 1 and blanks it (8 does
            // nothing there, 32 writes the blank, 8 comes back); the local screen does
            // the same rather than step off the row.
            wrap_held = false;
            if (CurCol > 1) --CurCol;
            video::VideoWriteChar(' ', CurRow, CurCol, platform::TextAttr());
            return;
        default:
            break;
    }
    if (held) {
        CurCol = 1;
        RowDown();
    }
    video::VideoWriteChar(ch, CurRow, CurCol, platform::TextAttr());
    // In the last column the cursor stays; without the wrap mode the next character takes
    // that column again.
    const bool last = CurCol >= kLastColumn;
    wrap_held = last && AutoWrap;
    if (last) {
        CurCol = kLastColumn;
        wrap_row = CurRow;
    } else {
        ++CurCol;
    }
}

// The tracked cursor from the console's, after the interpreter moved it.
void TrackConsoleCursor() {
    const platform::ConsoleWindow w = platform::CurrentWindow();
    CurCol = static_cast<std::uint8_t>(w.left + platform::WhereX() - 1);
    CurRow = static_cast<std::uint8_t>(w.top + platform::WhereY() - 1);
}

// Sequences that leave a held wrap in place on the terminal: all but those that move the
// cursor (even to where it stands), so erasures, inserted and deleted characters and lines,
// colours, modes and the cursor saves keep it. ESC 8 is the only escape among them.
bool KeepsWrap(char final_byte) {
    switch (final_byte) {
        case 'A':
        case 'B':
        case 'C':
        case 'D':
        case 'E':
        case 'F':
        case 'G':
        case 'H':
        case 'f':
        case 'Z':
        case 'r':
        case 'u':
        case '8':
            return false;
        default:
            return true;
    }
}

// A character the local screen draws as its glyph one cell on, the wrap rule aside: a row's
// stretch of them is drawn at a time.
bool DrawnInPlace(char ch) {
    return ch != '\0' && ch != kBell && ch != '\n' && ch != '\r' && ch != kTab && ch != kBackspace;
}

}  // namespace

std::uint8_t WindowTop() { return DoorInfo.StatusLineOn() ? kStatusRows + 1 : 1; }

void ShowLocalRun(const char* text, std::size_t n) {
    while (n > 0) {
        if (!DrawnInPlace(*text) || WrapHeld() || CurCol > kLastColumn) {
            ShowLocal(*text++);
            --n;
            continue;
        }
        const std::size_t room = kLastColumn + 1u - CurCol;
        std::size_t k = 0;
        while (k < n && k < room && DrawnInPlace(text[k])) ++k;
        video::VideoWriteCells(text, static_cast<std::uint8_t>(k), CurRow, CurCol,
                               platform::TextAttr());
        after_cr = false;
        const bool last = CurCol + k - 1 >= kLastColumn;
        wrap_held = last && AutoWrap;
        if (last) {
            CurCol = kLastColumn;
            wrap_row = CurRow;
        } else {
            CurCol = static_cast<std::uint8_t>(CurCol + k);
        }
        text += k;
        n -= k;
    }
}

void CarryOutLocally(char ch) {
    if (AnsiState == kAnsiNormal) {
        // The ESC: the interpreter starts from the tracked cell, where the text stands.
        const platform::ConsoleWindow w = platform::CurrentWindow();
        if (CurRow >= w.top && CurRow <= w.bottom)
            platform::GotoXY(static_cast<std::uint8_t>(CurCol - w.left + 1),
                             static_cast<std::uint8_t>(CurRow - w.top + 1));
    }
    AnsiChar(ch);
    if (AnsiState != kAnsiNormal) return;
    const bool held = WrapHeld() && KeepsWrap(ch);
    TrackConsoleCursor();
    wrap_held = held && CurCol == kLastColumn && CurRow == wrap_row;
}

void EndLocalSequence() {
    AnsiReset();
    TrackConsoleCursor();
}

void SetCursorPos(std::uint8_t column, std::uint8_t row) {
    platform::Regs r;
    r.ax = 0x0200;  // int 10h function 02h: set cursor position
    r.bx = 0;       // page 0
    r.dx = platform::Regs::Pair(static_cast<std::uint8_t>(row - 1),
                                static_cast<std::uint8_t>(column - 1));
    platform::BiosCall(0x10, r);
    // The console keeps its own cursor; it follows to the same cell when that lies in its
    // window, so the console's next line end (and scroll) happens where the text is.
    const platform::ConsoleWindow w = platform::CurrentWindow();
    if (row >= w.top && row <= w.bottom && column >= w.left && column <= w.right)
        platform::GotoXY(static_cast<std::uint8_t>(column - w.left + 1),
                         static_cast<std::uint8_t>(row - w.top + 1));
}

}  // namespace door
