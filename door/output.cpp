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
    // The code's sequences go to the caller as one text.
    char seq[20];
    std::size_t n = 0;
    auto add = [&](std::string_view s) {
        for (char c : s) seq[n++] = c;
    };
    const int back = ColorDigit(b);
    if (back >= 0 && static_cast<std::uint8_t>(b) != LastBack) {
        LastBack = static_cast<std::uint8_t>(b);
        add(kBackColorSeq[back]);
        SetBackground(static_cast<std::uint8_t>(back));
    }
    const int fore = ColorDigit(f);
    if (fore >= 0) {
        // A bright foreground leaves the caller bold; forgetting the background makes the
        // next code send its background sequence, whose reset turns bold off again.
        if (fore >= 8) LastBack = kLastBackForgotten;
        SetForeground(static_cast<std::uint8_t>(fore));
        add(kForeColorSeq[fore]);
    }
    if (n != 0) SendRemote({seq, n});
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

// A character the local screen draws as its glyph one cell on, the wrap rule aside: a row's
// stretch of them is drawn at a time.
bool DrawnInPlace(char ch) {
    return ch != '\0' && ch != kBell && ch != '\n' && ch != '\r' && ch != kTab && ch != kBackspace;
}

// The local copy of n characters, as ShowLocal would draw them one at a time.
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
        wrap_held = CurCol + k - 1 >= kLastColumn;
        if (wrap_held) {
            CurCol = kLastColumn;
            wrap_row = CurRow;
        } else {
            CurCol = static_cast<std::uint8_t>(CurCol + k);
        }
        text += k;
        n -= k;
    }
}

// The one wait for room in the transmit buffer: when it has less than `needed`, up to 100
// ticks for it to empty.
void WaitForRoom(std::uint16_t needed) {
    if (serial::OutputFree(DoorPort) >= needed) return;
    // The wait stops when the carrier drops (the port's AbortCheck): the caller is gone,
    // and the door ends rather than fill a dead line.
    DrainDoorPort(DoorPort, kDrainTicks);
    WatchCarrier();
}

// Sends the first of n bytes to the caller: a backspace, or as many of the bytes before
// the next one as the transmit buffer takes, after a wait for room when it has none.
// Returns how many went (at least one: a byte that still finds no room goes to PutChar,
// which drops it and reports the full buffer).
std::size_t SendSome(const char* text, std::size_t n) {
    if (DoorInfo.LocalMode() || DoorPort == nullptr) return n;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text);
    if (bytes[0] == kBackspace) {
        // A bare 8 only moves the caller's cursor; 8, 32, 8 also erases, so a backspace
        // waits for room for all three bytes.
        WaitForRoom(3);
        serial::PutChar(DoorPort, kBackspace);
        serial::PutChar(DoorPort, ' ');
        serial::PutChar(DoorPort, kBackspace);
        return 1;
    }
    std::uint16_t k = 1;
    while (k < n && bytes[k] != kBackspace) ++k;
    std::uint16_t sent = serial::PutBlock(DoorPort, bytes, k);
    if (sent == 0) {
        WaitForRoom(1);
        sent = serial::PutBlock(DoorPort, bytes, k);
    }
    if (sent == 0) {
        serial::PutChar(DoorPort, bytes[0]);
        sent = 1;
    }
    return sent;
}

void Capture(std::string_view text) {
    if (DoorInfo.CaptureOn()) platform::WriteText(CaptureFile, text);
}

// WriteBoth of n characters: the local screen follows each stretch as it goes out.
void WriteBothRun(const char* text, std::size_t n) {
    if (n != 0) ++TextsSent;
    for (std::size_t i = 0; i < n;) {
        const std::size_t k = SendSome(text + i, n - i);
        ShowLocalRun(text + i, k);
        i += k;
    }
    Capture({text, n});
}

}  // namespace

void SendRemote(std::string_view text) {
    if (!text.empty()) ++TextsSent;
    for (std::size_t i = 0; i < text.size();) i += SendSome(text.data() + i, text.size() - i);
    Capture(text);
}

void WriteBoth(std::string_view text) { WriteBothRun(text.data(), text.size()); }

void ColorWriter::Begin() {
    HideCursor();
    VisibleCount = 0;
    step_ = Step::kText;
}

void ColorWriter::Put(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (step_ == Step::kText) {
            // A run of bytes that are neither an "@" nor a Ctrl-A is shown and sent as it
            // is, each byte counted. In a screen file an ESC starts a sequence that the
            // local screen carries out, and a sequence's bytes are the interpreter's:
            // those go one at a time.
            const bool escapes = escapes_ == Escapes::kCarriedOut;
            std::size_t k = i;
            if (!escapes || AnsiState == kAnsiNormal) {
                while (k < text.size() && text[k] != '@' && text[k] != kCtrlA &&
                       !(escapes && text[k] == kEsc))
                    ++k;
            }
            if (k > i) {
                WriteBothRun(text.data() + i, k - i);
                VisibleCount = static_cast<std::uint8_t>(VisibleCount + (k - i));
                i = k;
                continue;
            }
        }
        Take(text[i++]);
    }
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
    SendRemote({&ch, 1});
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
    WriteBothRun(&ch, 1);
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
