// The console: text drawn straight into text-mode video memory, a window, a cursor kept
// here and shown through the BIOS, colours, and the keyboard through int 16h.
#include "platform/machine.h"
#include "platform/runtime.h"

namespace platform {

namespace {

constexpr std::uint8_t kModeMono = 7;

constexpr std::uint8_t kBiosVideo = 0x10;
constexpr std::uint8_t kBiosKeyboard = 0x16;
constexpr std::uint8_t kSetCursorPos = 0x02;
constexpr std::uint8_t kKeyRead = 0x00;
constexpr std::uint8_t kKeyStatus = 0x01;

struct Console {
    std::uint16_t seg = kColourTextSeg;
    std::uint8_t columns = 80;
    std::uint8_t rows = 25;
    ConsoleWindow window{1, 1, 80, 25};
    std::uint8_t x = 1, y = 1;  // screen coordinates of the cursor
    std::uint8_t attr = 0x07;
    std::uint8_t pending_scan = 0;  // the second half of an extended key
    bool has_pending = false;
};

Console g_con;

std::uint16_t CellOff(std::uint8_t x, std::uint8_t y) {
    return static_cast<std::uint16_t>(((y - 1) * g_con.columns + (x - 1)) * 2);
}

void PutCell(std::uint8_t x, std::uint8_t y, char c, std::uint8_t attr) {
    PokeWord(g_con.seg, CellOff(x, y),
             static_cast<std::uint16_t>((attr << 8) | static_cast<std::uint8_t>(c)));
}

void FillRow(std::uint8_t y, std::uint8_t from, std::uint8_t to) {
    if (from == 0 || from > to) return;
    FillWords(g_con.seg, CellOff(from, y), static_cast<std::uint16_t>((g_con.attr << 8) | ' '),
              static_cast<std::uint16_t>(to - from + 1));
}

void MoveHardwareCursor() {
    Regs r;
    r.ax = Regs::Pair(kSetCursorPos, 0);
    r.bx = 0;  // page 0
    r.dx =
        Regs::Pair(static_cast<std::uint8_t>(g_con.y - 1), static_cast<std::uint8_t>(g_con.x - 1));
    BiosCall(kBiosVideo, r);
}

// Moves the window's rows up by one and blanks its last row in the current colours.
void ScrollUp() {
    const ConsoleWindow& w = g_con.window;
    auto width = static_cast<std::uint16_t>(w.right - w.left + 1);
    if (w.left == 1 && w.right == g_con.columns) {
        // Whole rows lie one after another in video memory: one move.
        if (w.bottom > w.top)
            MoveWords(g_con.seg, CellOff(1, w.top),
                      CellOff(1, static_cast<std::uint8_t>(w.top + 1)),
                      static_cast<std::uint16_t>((w.bottom - w.top) * width));
    } else {
        for (std::uint8_t y = w.top; y < w.bottom; ++y)
            MoveWords(g_con.seg, CellOff(w.left, y),
                      CellOff(w.left, static_cast<std::uint8_t>(y + 1)), width);
    }
    FillRow(w.bottom, w.left, w.right);
}

void LineFeed() {
    if (g_con.y < g_con.window.bottom) {
        ++g_con.y;
    } else {
        ScrollUp();
    }
}

void PutChar(char c) {
    switch (c) {
        case '\r':
            g_con.x = g_con.window.left;
            return;
        case '\n':
            LineFeed();
            return;
        case '\b':
            if (g_con.x > g_con.window.left) --g_con.x;
            return;
        case '\a':
            return;
        default:
            break;
    }
    PutCell(g_con.x, g_con.y, c, g_con.attr);
    if (g_con.x < g_con.window.right) {
        ++g_con.x;
    } else {
        g_con.x = g_con.window.left;
        LineFeed();
    }
}

}  // namespace

void ConsoleInit() {
    g_con = Console{};
    std::uint8_t mode = PeekByte(kBiosDataSeg, kBdaVideoMode);
    g_con.seg = (mode & 0x7F) == kModeMono ? kMonoTextSeg : kColourTextSeg;
    std::uint8_t last_row = PeekByte(kBiosDataSeg, kBdaRowsMinus1);
    // Only EGA and later keep the row count; on older adapters the byte is 0.
    g_con.rows = last_row != 0 ? static_cast<std::uint8_t>(last_row + 1) : 25;
    if (g_con.rows > 50) g_con.rows = 50;
    g_con.window = {1, 1, g_con.columns, g_con.rows};
    // The program starts where the BIOS left the cursor.
    std::uint16_t pos = PeekWord(kBiosDataSeg, kBdaCursorPos);
    std::uint8_t col = static_cast<std::uint8_t>(pos & 0xFF);
    std::uint8_t row = static_cast<std::uint8_t>(pos >> 8);
    g_con.x = col < g_con.columns ? static_cast<std::uint8_t>(col + 1) : 1;
    g_con.y = row < g_con.rows ? static_cast<std::uint8_t>(row + 1) : g_con.rows;
}

ConsoleWindow CurrentWindow() { return g_con.window; }
std::uint8_t ScreenRows() { return g_con.rows; }

void Window(std::uint8_t left, std::uint8_t top, std::uint8_t right, std::uint8_t bottom) {
    if (left < 1 || top < 1 || left > right || top > bottom || right > g_con.columns ||
        bottom > g_con.rows)
        return;
    g_con.window = {left, top, right, bottom};
    g_con.x = left;
    g_con.y = top;
    MoveHardwareCursor();
}

void ClrScr() {
    const ConsoleWindow& w = g_con.window;
    for (std::uint8_t y = w.top; y <= w.bottom; ++y) FillRow(y, w.left, w.right);
    g_con.x = w.left;
    g_con.y = w.top;
    MoveHardwareCursor();
}

void ClrEol() { FillRow(g_con.y, g_con.x, g_con.window.right); }

void GotoXY(std::uint8_t x, std::uint8_t y) {
    const ConsoleWindow& w = g_con.window;
    if (x < 1 || y < 1 || x - 1 > w.right - w.left || y - 1 > w.bottom - w.top) return;
    g_con.x = static_cast<std::uint8_t>(w.left + x - 1);
    g_con.y = static_cast<std::uint8_t>(w.top + y - 1);
    MoveHardwareCursor();
}

std::uint8_t WhereX() { return static_cast<std::uint8_t>(g_con.x - g_con.window.left + 1); }
std::uint8_t WhereY() { return static_cast<std::uint8_t>(g_con.y - g_con.window.top + 1); }

void TextColor(std::uint8_t color) {
    g_con.attr = static_cast<std::uint8_t>((g_con.attr & 0x70) | (color & 0x8F));
}

void TextBackground(std::uint8_t color) {
    g_con.attr = static_cast<std::uint8_t>((g_con.attr & 0x8F) | ((color & 0x07) << 4));
}

std::uint8_t TextAttr() { return g_con.attr; }
void SetTextAttr(std::uint8_t attr) { g_con.attr = attr; }

void ConWrite(std::string_view text) {
    for (char c : text) PutChar(c);
    MoveHardwareCursor();
}

void ConWriteChar(char c) {
    PutChar(c);
    MoveHardwareCursor();
}

void ConWriteLn(std::string_view text) {
    for (char c : text) PutChar(c);
    PutChar('\r');
    PutChar('\n');
    MoveHardwareCursor();
}

// Text goes straight to video memory, so nothing waits here; the cursor is shown where
// the console has it.
void ConFlush() { MoveHardwareCursor(); }

bool KeyPressed() {
    if (g_con.has_pending) return true;
    Regs r;
    r.ax = Regs::Pair(kKeyStatus, 0);
    BiosCall(kBiosKeyboard, r);
    return !r.zero;
}

char ReadKey() {
    if (g_con.has_pending) {
        g_con.has_pending = false;
        return static_cast<char>(g_con.pending_scan);
    }
    Regs r;
    r.ax = Regs::Pair(kKeyRead, 0);
    BiosCall(kBiosKeyboard, r);
    if (r.al() == 0) {
        g_con.pending_scan = r.ah();
        g_con.has_pending = true;
    }
    return static_cast<char>(r.al());
}

}  // namespace platform
