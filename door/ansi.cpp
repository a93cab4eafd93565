// The local ANSI interpreter: echoed text reaches the console one character at a time;
// plain characters go to the console's text output, and the ANSI control sequences that
// screens and echoed text use (cursor moves, erasures, colours, save and restore) act on
// the console window. A sequence is read to its final byte as a terminal reads it, so one
// the interpreter does not carry out (ESC [?7h, ESC [1;2;3t) leaves nothing behind.
#include "door/ansi.h"

#include "door/chars.h"
#include "door/display.h"
#include "door/output.h"
#include "door/state.h"
#include "platform/runtime.h"
#include "video/screen.h"

namespace door {

namespace {

// Parameter text kept of one sequence: long colour lists (ESC [0;1;5;33;44m and longer)
// are carried out whole.
constexpr std::size_t kParamRoom = platform::Text::kMax;
constexpr std::uint8_t kMaxRow = 25;
constexpr std::uint8_t kMaxColumn = 80;

// PC colour number (bits 0-2) of ANSI colour n (30 + n or 40 + n): the ANSI order is
// black, red, green, yellow, blue, magenta, cyan, white; the PC's is black, blue, green,
// cyan, red, magenta, brown, grey.
constexpr std::uint8_t kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr std::uint8_t kFore = 0x07, kBright = 0x08, kBack = 0x70, kBlink = 0x80;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A count for the cursor moves: the low 8 bits, 0 counting as 1.
int Count() {
    int n = static_cast<std::uint8_t>(NextAnsiParam());
    return n == 0 ? 1 : n;
}

void ClearWindow() {
    platform::ClrScr();
    CurCol = 1;
    CurRow = DoorInfo.StatusLineOn() ? 3 : 1;
    LineCount = 0;
}

// Blanks cells from..to (1-based window columns) of a window row in the current colours,
// leaving the cursor where it is.
void BlankCells(std::uint8_t row, std::uint8_t from, std::uint8_t to) {
    const platform::ConsoleWindow w = platform::CurrentWindow();
    const auto screen_row = static_cast<std::uint8_t>(w.top + row - 1);
    for (int c = from; c <= to; ++c)
        video::VideoWriteChar(' ', screen_row, static_cast<std::uint8_t>(w.left + c - 1),
                              platform::TextAttr());
}

std::uint8_t WindowWidth() {
    const platform::ConsoleWindow w = platform::CurrentWindow();
    return static_cast<std::uint8_t>(w.right - w.left + 1);
}

std::uint8_t WindowHeight() {
    const platform::ConsoleWindow w = platform::CurrentWindow();
    return static_cast<std::uint8_t>(w.bottom - w.top + 1);
}

// ESC [ n J: 0 from the cursor to the end of the window, 1 from its start to the cursor,
// 2 the whole window (and the cursor home, as on the BBS's ANSI terminals).
void EraseDisplay(std::uint16_t how) {
    const std::uint8_t x = platform::WhereX(), y = platform::WhereY();
    if (how == 2) {
        ClearWindow();
    } else if (how == 0) {
        BlankCells(y, x, WindowWidth());
        for (int r = y + 1; r <= WindowHeight(); ++r)
            BlankCells(static_cast<std::uint8_t>(r), 1, WindowWidth());
    } else if (how == 1) {
        for (int r = 1; r < y; ++r) BlankCells(static_cast<std::uint8_t>(r), 1, WindowWidth());
        BlankCells(y, 1, x);
    }
}

// ESC [ n K: 0 from the cursor to the end of its row, 1 from the row's start to the
// cursor, 2 the whole row.
void EraseLine(std::uint16_t how) {
    const std::uint8_t x = platform::WhereX(), y = platform::WhereY();
    if (how == 0) platform::ClrEol();
    if (how == 1) BlankCells(y, 1, x);
    if (how == 2) BlankCells(y, 1, WindowWidth());
}

std::uint8_t ApplyColor(std::uint8_t attr, std::uint8_t p) {
    if (p == 0) return 0x07;
    if (p == 1) return attr | kBright;
    if (p == 5) return attr | kBlink;
    if (p == 22) return attr & ~kBright;
    if (p == 25) return attr & ~kBlink;
    if (p == 39) return attr | kFore;   // the terminal's default foreground, grey
    if (p == 49) return attr & ~kBack;  // and its default background, black
    if (p >= 90 && p <= 97)             // bright foregrounds
        return static_cast<std::uint8_t>((attr & ~kFore) | kBright | kAnsiToPc[p - 90]);
    if (p >= 100 && p <= 107)  // bright backgrounds, shown as the dark ones
        return static_cast<std::uint8_t>((attr & ~kBack) | (kAnsiToPc[p - 100] << 4));
    if (p == 7) {
        // Reverse video: intensity off, foreground and background swap, blink stays.
        const std::uint8_t fore = attr & kFore;
        const std::uint8_t back = (attr & kBack) >> 4;
        return static_cast<std::uint8_t>((attr & kBlink) | (fore << 4) | back);
    }
    if (p >= 30 && p <= 37) return static_cast<std::uint8_t>((attr & ~kFore) | kAnsiToPc[p - 30]);
    if (p >= 40 && p <= 47)
        return static_cast<std::uint8_t>((attr & ~kBack) | (kAnsiToPc[p - 40] << 4));
    return attr;
}

void Execute(char command) {
    using platform::GotoXY;
    using platform::WhereX;
    using platform::WhereY;
    switch (command) {
        case 'H':
        case 'f': {
            int row = static_cast<std::uint8_t>(NextAnsiParam());
            int column = static_cast<std::uint8_t>(NextAnsiParam());
            if (row == 0) row = 1;
            if (column == 0) column = 1;
            if (row > kMaxRow) row = kMaxRow;
            if (column > kMaxColumn) column = kMaxColumn;
            GotoXY(static_cast<std::uint8_t>(column), static_cast<std::uint8_t>(row));
            break;
        }
        case 'A': {
            int row = WhereY() - Count();
            GotoXY(WhereX(), static_cast<std::uint8_t>(row < 1 ? 1 : row));
            break;
        }
        case 'B': {
            int row = WhereY() + Count();
            GotoXY(WhereX(), static_cast<std::uint8_t>(row > kMaxRow ? kMaxRow : row));
            break;
        }
        case 'C': {
            int column = WhereX() + Count();
            GotoXY(static_cast<std::uint8_t>(column > kMaxColumn ? kMaxColumn : column), WhereY());
            break;
        }
        case 'D': {
            int column = WhereX() - Count();
            GotoXY(static_cast<std::uint8_t>(column < 1 ? 1 : column), WhereY());
            break;
        }
        case 'G': {  // to column n of the row
            const int column = Count();
            GotoXY(static_cast<std::uint8_t>(column > kMaxColumn ? kMaxColumn : column), WhereY());
            break;
        }
        case 'J':
            EraseDisplay(NextAnsiParam());
            break;
        case 'K':
            EraseLine(NextAnsiParam());
            break;
        case 'm':
            if (BbsConfig.NoLocalAnsiColor()) break;
            if (AnsiParams.Empty()) platform::SetTextAttr(ApplyColor(platform::TextAttr(), 0));
            while (!AnsiParams.Empty()) {
                const auto p = static_cast<std::uint8_t>(NextAnsiParam());
                if (p == 38 || p == 48) {
                    // An extended colour (5;n or 2;r;g;b), which a PC attribute cannot
                    // hold: its numbers are passed over, not read as attributes.
                    const std::uint16_t kind = NextAnsiParam();
                    for (int k = kind == 5 ? 1 : kind == 2 ? 3 : 0; k > 0; --k) NextAnsiParam();
                    continue;
                }
                platform::SetTextAttr(ApplyColor(platform::TextAttr(), p));
            }
            break;
        case 's':
            SavedCol = WhereX();
            SavedRow = WhereY();
            break;
        case 'u':
            GotoXY(SavedCol, SavedRow);
            break;
        default:
            break;
    }
}

bool IsCommand(char c) {
    switch (c) {
        case 'H':
        case 'f':
        case 'A':
        case 'B':
        case 'C':
        case 'D':
        case 'G':
        case 'J':
        case 'K':
        case 'm':
        case 's':
        case 'u':
            return true;
        default:
            return false;
    }
}

}  // namespace

void AnsiReset() {
    AnsiState = kAnsiNormal;
    AnsiParams.len = 0;
}

std::uint16_t NextAnsiParam() {
    // Parameters hold only digits and semicolons: the number is the leading run of
    // digits, and the character that ends it is removed with it.
    std::size_t i = 0;
    std::uint16_t value = 0;
    while (i < AnsiParams.Size() && IsDigit(AnsiParams[i])) {
        value = static_cast<std::uint16_t>(value * 10 + (AnsiParams[i] - '0'));
        ++i;
    }
    if (i >= AnsiParams.Size()) {
        AnsiParams.len = 0;
        return value;
    }
    const std::size_t rest = i + 1;
    const std::size_t left = AnsiParams.Size() - rest;
    for (std::size_t k = 0; k < left; ++k) AnsiParams[k] = AnsiParams[rest + k];
    AnsiParams.len = static_cast<std::uint8_t>(left);
    return value;
}

void AnsiChar(char ch) {
    switch (AnsiState) {
        case kAnsiNormal:
            if (ch == kEsc) {
                AnsiState = kAnsiEscape;
            } else if (ch == kFormFeed) {
                ClearWindow();
            } else {
                platform::ConWriteChar(ch);
            }
            return;
        case kAnsiEscape:
            if (ch == '[') {
                AnsiState = kAnsiSequence;
                AnsiParams.len = 0;
            } else {
                AnsiState = kAnsiNormal;  // the character after a lone ESC is dropped
            }
            return;
        default:
            // Parameter bytes 30h-3Fh, then intermediate bytes 20h-2Fh, then the final
            // byte 40h-7Eh. Only digits and ";" make the sequences carried out here; any
            // other parameter or intermediate byte marks one that is read and ignored.
            if (IsDigit(ch) || ch == ';') {
                if (AnsiParams.Size() < kParamRoom) AnsiParams += ch;
                return;
            }
            if (ch >= 0x20 && ch <= 0x3F) {
                AnsiState = kAnsiIgnored;
                return;
            }
            if (ch >= 0x40 && ch <= 0x7E) {
                if (AnsiState == kAnsiSequence && IsCommand(ch)) Execute(ch);
                AnsiReset();
                return;
            }
            // A control character or a byte from 7Fh up cannot be part of a sequence: it
            // ends it and is taken as text.
            AnsiReset();
            AnsiChar(ch);
            return;
    }
}

}  // namespace door
