// The output channel: every byte for the caller goes through SendRemote (port and capture
// file); WriteBoth adds the local copy by direct video writes at the tracked cursor, and
// WriteColor translates the BBS's @X colour codes and @-tokens on the way.
#include "door/output.h"
#include "door/chars.h"

#include "door/ansi.h"
#include "door/display.h"
#include "door/state.h"
#include "door/util.h"
#include "platform/machine.h"
#include "platform/runtime.h"
#include "serial/ops.h"
#include "video/screen.h"

namespace door {

std::uint8_t VisibleCount = 0;
std::uint8_t LastBack = kLastBackEmpty;

namespace {

constexpr std::uint16_t kDrainTicks = 100;  // about 5.5 seconds
constexpr std::uint8_t kStatusRows = 2;

// Sent for a background digit 0..7: each begins with a reset, and 1..7 also set a blue
// foreground that the foreground sequence after it normally overrides.
constexpr std::string_view kBackColorSeq[8] = {
    "\x1b[0m",       "\x1b[0;34;44m", "\x1b[0;34;42m", "\x1b[0;34;46m",
    "\x1b[0;34;41m", "\x1b[0;34;45m", "\x1b[0;34;43m", "\x1b[0;34;47m",
};
// Sent for a foreground digit 0..F, in the PC's colour order. F is reset-then-bold, which
// also puts the caller's background back to black.
constexpr std::string_view kForeColorSeq[16] = {
    "\x1b[30m",   "\x1b[34m",   "\x1b[32m",   "\x1b[36m",   "\x1b[31m",   "\x1b[35m",
    "\x1b[33m",   "\x1b[37m",   "\x1b[1;30m", "\x1b[1;34m", "\x1b[1;32m", "\x1b[1;36m",
    "\x1b[1;31m", "\x1b[1;35m", "\x1b[1;33m", "\x1b[0;1m",
};
constexpr std::string_view kClearSeq = "\x1b[2J";

// Foreground digit value, upper-case hexadecimal only; -1 when not a digit.
int ForeDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void SetForeground(std::uint8_t f) {
    // Bits 0-3 replaced, blink cleared, background kept.
    platform::SetTextAttr(static_cast<std::uint8_t>((platform::TextAttr() & 0x70) | (f & 0x0F)));
}

void SetBackground(std::uint8_t b) {
    platform::SetTextAttr(
        static_cast<std::uint8_t>((platform::TextAttr() & 0x8F) | ((b & 0x07) << 4)));
}

void TranslateColor(char b, char f) {
    if (b >= '0' && b <= '7' && static_cast<std::uint8_t>(b) != LastBack) {
        LastBack = static_cast<std::uint8_t>(b);
        SendRemote(kBackColorSeq[b - '0']);
        SetBackground(static_cast<std::uint8_t>(b - '0'));
    }
    const int fore = ForeDigit(f);
    if (fore < 0) return;
    // A bright foreground leaves the caller bold; forgetting the background makes the
    // next code send its background sequence, whose reset turns bold off again.
    if (fore >= 8) LastBack = kLastBackForgotten;
    SetForeground(static_cast<std::uint8_t>(fore));
    SendRemote(kForeColorSeq[fore]);
}

std::uint8_t WindowTop() { return DoorInfo.StatusLineOn() ? kStatusRows + 1 : 1; }

void HandleToken(platform::Text token) {
    // A field width such as @NAME:A20@ or @NAME:B20@ is dropped: the token becomes @NAME@.
    const std::string_view view = token.View();
    if (view.find(":A") != std::string_view::npos || view.find(":B") != std::string_view::npos) {
        token.Cut(view.find(':'));
        token += '@';
    }
    if (token == "@CLS@") {
        platform::ClrScr();
        SendRemote(kClearSeq);
        CurCol = 1;
        CurRow = WindowTop();
        LineCount = 0;
        return;
    }
    VisibleCount = static_cast<std::uint8_t>(VisibleCount + token.Size());
    WriteBoth(token);
}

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

void ShowLocal(char ch) {
    switch (ch) {
        case '\n':
            return;
        case '\r':
            ++CurRow;
            CurCol = 1;
            break;
        case kBackspace:
            // At column 1 the caller's terminal stays at column 1 and blanks it (8 does
            // nothing there, 32 writes the blank, 8 comes back); the local screen does
            // the same rather than step off the row.
            if (CurCol > 1) --CurCol;
            video::VideoWriteChar(' ', CurRow, CurCol, platform::TextAttr());
            break;
        default:
            video::VideoWriteChar(ch, CurRow, CurCol, platform::TextAttr());
            ++CurCol;
            break;
    }
    if (CurCol >= 81) {
        CurCol = 1;
        ++CurRow;
        // The console cursor follows to the tracked row; past the bottom the scroll
        // below does the one line end, so a wrap there scrolls the window only once.
        if (CurRow <= WindowBottom) FollowRow();
    }
    if (CurRow > WindowBottom) {
        CurRow = WindowBottom;
        CurCol = 1;
        ScrollWindow();
    }
}

}  // namespace

void SendRemote(const platform::Text& text) {
    if (!DoorInfo.LocalMode() && DoorPort != nullptr) {
        for (std::size_t i = 0; i < text.Size(); ++i) {
            if (serial::OutputFree(DoorPort) == 0) DrainDoorPort(DoorPort, kDrainTicks);
            const auto ch = static_cast<std::uint8_t>(text[i]);
            if (ch == kBackspace) {
                // A bare 8 only moves the caller's cursor; 8, 32, 8 also erases.
                serial::PutChar(DoorPort, kBackspace);
                serial::PutChar(DoorPort, ' ');
                serial::PutChar(DoorPort, kBackspace);
            } else {
                serial::PutChar(DoorPort, ch);
            }
        }
    }
    if (DoorInfo.CaptureOn()) platform::WriteText(CaptureFile, text.View());
}

void WriteBoth(const platform::Text& text) {
    SendRemote(text);
    for (std::size_t i = 0; i < text.Size(); ++i) ShowLocal(text[i]);
}

void WriteColor(const platform::Text& text) {
    HideCursor();
    VisibleCount = 0;
    const std::size_t n = text.Size();
    for (std::size_t i = 0; i < n; ++i) {
        const char ch = text[i];
        if (ch == '@' && i + 1 < n) {
            if (UpperChar(text[i + 1]) == 'X') {
                // A colour code never shows; missing digits count as no digit.
                const char b = i + 2 < n ? text[i + 2] : '\0';
                const char f = i + 3 < n ? text[i + 3] : '\0';
                if (AnsiGraphics()) TranslateColor(b, f);
                i += 3;
                continue;
            }
            platform::Text token;
            token += '@';
            std::size_t j = i + 1;
            for (; j < n; ++j) {
                const char c = UpperChar(text[j]);
                token += c;
                if (c == '@' || c == ' ') break;
            }
            i = j < n ? j : n - 1;
            HandleToken(token);
            continue;
        }
        if (ch == kCtrlA) {
            ShowCursor();
            PausePrompt();
            HideCursor();
            continue;
        }
        platform::Text one;
        one.ch[0] = ch;
        one.len = 1;
        WriteBoth(one);
        ++VisibleCount;
    }
    SetCursorPos(CurCol, CurRow);
    ShowCursor();
}

void EchoText(const platform::Text& text) {
    SendRemote(text);
    for (std::size_t i = 0; i < text.Size(); ++i) AnsiChar(text[i]);
    CurCol = platform::WhereX();
    CurRow = static_cast<std::uint8_t>(platform::WhereY() + (DoorInfo.StatusLineOn() ? kStatusRows : 0));
}

void EchoTextLn(const platform::Text& text) { EchoText(text + "\r\n"); }

void EraseBack(std::uint8_t count) {
    static constexpr std::string_view kErase = "\b \b";
    for (std::uint8_t k = 0; k < count; ++k) {
        platform::ConWrite(kErase);
        SendRemote(kErase);
    }
    CurCol = platform::WhereX();
}

void SetCursorPos(std::uint8_t column, std::uint8_t row) {
    platform::Regs r;
    r.ax = 0x0200;  // int 10h function 02h: set cursor position
    r.bx = 0;       // page 0
    r.dx = platform::Regs::Pair(static_cast<std::uint8_t>(row - 1), static_cast<std::uint8_t>(column - 1));
    platform::BiosCall(0x10, r);
    // The console keeps its own cursor; it follows to the same cell when that lies in its
    // window, so the console's next line end (and scroll) happens where the text is.
    const platform::ConsoleWindow w = platform::CurrentWindow();
    if (row >= w.top && row <= w.bottom && column >= w.left && column <= w.right)
        platform::GotoXY(static_cast<std::uint8_t>(column - w.left + 1),
                         static_cast<std::uint8_t>(row - w.top + 1));
}

}  // namespace door
