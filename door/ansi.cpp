// The local ANSI interpreter: echoed text reaches the console one character at a time;
// plain characters go to the console's text output, and a subset of the ANSI control
// sequences (cursor moves, clears, colours, save and restore) acts on the console window.
#include "door/ansi.h"

#include "door/chars.h"
#include "door/display.h"
#include "door/output.h"
#include "door/state.h"
#include "platform/runtime.h"

namespace door {

namespace {

constexpr std::size_t kParamRoom = 10;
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

std::uint8_t ApplyColor(std::uint8_t attr, std::uint8_t p) {
    if (p == 0) return 0x07;
    if (p == 1) return attr | kBright;
    if (p == 5) return attr | kBlink;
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
        case 'J':
            while (!AnsiParams.Empty())
                if (NextAnsiParam() == 2) ClearWindow();
            break;
        case 'K':
            platform::ClrEol();
            break;
        case 'm':
            if (BbsConfig.NoLocalAnsiColor()) break;
            while (!AnsiParams.Empty()) {
                const auto p = static_cast<std::uint8_t>(NextAnsiParam());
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
            if (IsDigit(ch) || ch == ';') {
                if (AnsiParams.Size() < kParamRoom) AnsiParams += ch;
                return;
            }
            if (IsCommand(ch)) Execute(ch);
            AnsiReset();
            return;
    }
}

}  // namespace door
