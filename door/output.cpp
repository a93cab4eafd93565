// The output channel: every byte for the caller goes through SendRemote (port and capture
// file); WriteBoth adds the local copy by direct video writes at the tracked cursor, and
// WriteColor translates the BBS's @X colour codes and @-tokens on the way.
#include "door/output.h"

#include "door/ansi.h"
#include "door/chars.h"
#include "door/display.h"
#include "door/input.h"
#include "door/port.h"
#include "door/state.h"
#include "door/util.h"
#include "platform/machine.h"
#include "platform/runtime.h"
#include "serial/ops.h"
#include "video/screen.h"

namespace door {

namespace {

constexpr std::uint16_t kDrainTicks = 100;  // about 5.5 seconds
constexpr std::uint8_t kStatusRows = 2;

constexpr std::string_view kClearSeq = "\x1b[2J";

// Colour digit value, upper-case hexadecimal only; -1 when not a digit.
int ColorDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void SetForeground(std::uint8_t f) {
    // Bits 0-3 replaced; background and blink kept, as on the caller's terminal, where a
    // foreground sequence changes nothing else.
    platform::SetTextAttr(static_cast<std::uint8_t>((platform::TextAttr() & 0xF0) | (f & 0x0F)));
}

void SetBackground(std::uint8_t b) {
    // Bits 4-7: the background of b's low three bits, blinking for 8..F.
    platform::SetTextAttr(
        static_cast<std::uint8_t>((platform::TextAttr() & 0x0F) | ((b & 0x0F) << 4)));
}

void TranslateColor(char b, char f) {
    const int back = ColorDigit(b);
    if (back >= 0 && static_cast<std::uint8_t>(b) != LastBack) {
        LastBack = static_cast<std::uint8_t>(b);
        SendRemote(kBackColorSeq[back]);
        SetBackground(static_cast<std::uint8_t>(back));
    }
    const int fore = ColorDigit(f);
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

// One row down at the same column, scrolling the window at its bottom.
void RowDown() {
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
    wrap_held = CurCol >= kLastColumn;
    if (wrap_held) {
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

// Sequences that leave a held wrap in place on the terminal: colours, a cursor save, and
// every one not carried out here.
bool KeepsWrap(char final_byte) {
    switch (final_byte) {
        case 'A':
        case 'B':
        case 'C':
        case 'D':
        case 'G':
        case 'H':
        case 'f':
        case 'J':
        case 'K':
        case 'u':
            return false;
        default:
            return true;
    }
}

}  // namespace

void SendRemote(const platform::Text& text) {
    if (!text.Empty()) ++TextsSent;
    if (!DoorInfo.LocalMode() && DoorPort != nullptr) {
        for (std::size_t i = 0; i < text.Size(); ++i) {
            const auto ch = static_cast<std::uint8_t>(text[i]);
            // A bare 8 only moves the caller's cursor; 8, 32, 8 also erases, so a
            // backspace waits for room for all three bytes.
            const std::uint16_t needed = ch == kBackspace ? 3 : 1;
            if (serial::OutputFree(DoorPort) < needed) {
                // The wait stops when the carrier drops (the port's AbortCheck): the
                // caller is gone, and the door ends rather than fill a dead line.
                DrainDoorPort(DoorPort, kDrainTicks);
                WatchCarrier();
            }
            if (ch == kBackspace) {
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

void ColorWriter::Begin() {
    HideCursor();
    VisibleCount = 0;
    step_ = Step::kText;
}

void ColorWriter::Put(const platform::Text& text) {
    for (std::size_t i = 0; i < text.Size(); ++i) Take(text[i]);
}

void ColorWriter::End() {
    switch (step_) {
        case Step::kAt:  // a lone "@" at the end shows
            token_.Assign("@");
            EndToken();
            break;
        case Step::kFore:  // the missing foreground counts as no digit
            Translate(back_, '\0');
            break;
        case Step::kToken:
            EndToken();
            break;
        default:
            break;
    }
    step_ = Step::kText;
    SetCursorPos(CurCol, CurRow);
    ShowCursor();
}

void ColorWriter::Translate(char b, char f) {
    if (AnsiGraphics()) TranslateColor(b, f);
}

void ColorWriter::EndToken() {
    HandleToken(token_);
    token_.len = 0;
    step_ = Step::kText;
}

void ColorWriter::CarryOut(char ch) {
    platform::Text one;
    one.ch[0] = ch;
    one.len = 1;
    SendRemote(one);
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

void ColorWriter::Take(char ch) {
    if (escapes_ == Escapes::kCarriedOut && AnsiState != kAnsiNormal) {
        const auto byte = static_cast<std::uint8_t>(ch);
        if (byte >= 0x20 && byte <= 0x7E) {
            CarryOut(ch);
            return;
        }
        // A control byte cannot be part of a sequence: it ends it and is taken as text.
        AnsiReset();
        TrackConsoleCursor();
    }
    // Bytes below 20h (ESC, CR, LF, Ctrl-A, ...) never belong to a code or a token: they
    // end it and are then taken as if it had not been there. An "@" in ANSI art right
    // before an escape sequence thus leaves the sequence as it was.
    const bool control = static_cast<std::uint8_t>(ch) < 0x20;
    switch (step_) {
        case Step::kAt:
            if (UpperChar(ch) == 'X') {
                step_ = Step::kBack;
                return;
            }
            token_.Assign("@");
            step_ = Step::kToken;
            break;
        case Step::kBack:
            if (!control) {
                back_ = ch;
                step_ = Step::kFore;
                return;
            }
            step_ = Step::kText;  // no digits at all: nothing changes
            break;
        case Step::kFore:
            step_ = Step::kText;
            if (!control) {
                Translate(back_, ch);
                return;
            }
            Translate(back_, '\0');
            break;
        default:
            break;
    }
    if (step_ == Step::kToken) {
        if (!control) {
            const char c = UpperChar(ch);
            token_ += c;
            if (c == '@' || c == ' ') {
                EndToken();
            } else if (token_.Size() == platform::Text::kMax) {
                // A token past 255 characters goes out in pieces, still upper-cased.
                HandleToken(token_);
                token_.len = 0;
            }
            return;
        }
        EndToken();
    }
    if (ch == '@') {
        step_ = Step::kAt;
        return;
    }
    if (ch == kCtrlA) {
        ShowCursor();
        PausePrompt();
        HideCursor();
        return;
    }
    if (ch == kEsc && escapes_ == Escapes::kCarriedOut) {
        CarryOut(ch);
        return;
    }
    platform::Text one;
    one.ch[0] = ch;
    one.len = 1;
    WriteBoth(one);
    ++VisibleCount;
}

void WriteColor(const platform::Text& text) {
    ColorWriter writer;
    writer.Begin();
    writer.Put(text);
    writer.End();
}

void EchoText(const platform::Text& text) {
    SendRemote(text);
    for (std::size_t i = 0; i < text.Size(); ++i) AnsiChar(text[i]);
    CurCol = platform::WhereX();
    CurRow =
        static_cast<std::uint8_t>(platform::WhereY() + (DoorInfo.StatusLineOn() ? kStatusRows : 0));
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
