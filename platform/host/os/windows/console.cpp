// The console through the Windows console API: the screen in a screen buffer of its own
// (the window's size), made active while the door runs and given back at the end, drawn
// with WriteConsoleOutputW; keys through ReadConsoleInputW, by their virtual-key codes,
// read only while the console says it holds some (wine's read waits otherwise, and holds
// up every other call on the console meanwhile). A change of the window's size is looked
// for as keys are: size events would follow the screen buffer's own changes too.
// The PC's colour numbers are the console's own attribute bits (1 blue, 2 green, 4 red,
// 8 bright), so the console shows all 16.
#include "platform/host/os/console.h"

#include <vector>

#include "platform/host/os/process.h"
#include "platform/host/os/windows/win.h"

namespace os {

namespace {

struct Console {
    bool open = false;
    HANDLE out = INVALID_HANDLE_VALUE;    // the door's own screen buffer
    HANDLE shown = INVALID_HANDLE_VALUE;  // the buffer that was active before
    HANDLE in = INVALID_HANDLE_VALUE;
    DWORD in_mode = 0;
    int rows = 0, columns = 0;
    std::vector<CHAR_INFO> cells;
    int dirty_from = 0, dirty_to = -1;  // the rows put since the last showing
    int restore = 0;
};

Console& C() {
    static Console c;
    return c;
}

// Takes the window's size for the door's screen buffer; false when it is the size taken
// before. (A buffer's new size comes back as a size event of its own: only a change of the
// window's size is one for the door.)
bool TakeSize(Console& c) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(c.shown, &info);
    int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    int columns = info.srWindow.Right - info.srWindow.Left + 1;
    if (rows <= 0 || columns <= 0) rows = 25, columns = 80;
    if (rows == c.rows && columns == c.columns) return false;
    c.rows = rows;
    c.columns = columns;
    const COORD size{static_cast<SHORT>(c.columns), static_cast<SHORT>(c.rows)};
    SetConsoleScreenBufferSize(c.out, size);
    c.cells.assign(static_cast<std::size_t>(c.rows * c.columns), CHAR_INFO{});
    for (CHAR_INFO& cell : c.cells) {
        cell.Char.UnicodeChar = L' ';
        cell.Attributes = 7;
    }
    c.dirty_from = 0;
    c.dirty_to = c.rows - 1;
    return true;
}

}  // namespace

bool OpenConsole(const std::string& device, bool use_standard_streams, std::string& error) {
    Console& c = C();
    error.clear();
    if (c.open) return true;
    if (!device.empty()) {
        error = device + ": on Windows the local screen is the door's console window (or none)";
        return false;
    }
    if (!use_standard_streams) return false;
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (out == INVALID_HANDLE_VALUE || !out || !GetConsoleMode(out, &mode)) return false;
    c.shown = out;
    c.out =
        CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
    if (c.out == INVALID_HANDLE_VALUE) return false;
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    c.in = INVALID_HANDLE_VALUE;
    if (in != INVALID_HANDLE_VALUE && in && GetConsoleMode(in, &c.in_mode)) {
        c.in = in;
        // Every key as it is typed, Ctrl-C among them (the door's own keys).
        SetConsoleMode(in, ENABLE_EXTENDED_FLAGS);
        Record(FromWin(in), Kind::kConsole);
    }
    SetConsoleActiveScreenBuffer(c.out);
    c.rows = c.columns = 0;
    TakeSize(c);
    c.open = true;
    c.restore = AddRestoreStep([] { CloseConsole(); });
    return true;
}

void CloseConsole() {
    Console& c = C();
    if (!c.open) return;
    c.open = false;
    RemoveRestoreStep(c.restore);
    SetConsoleActiveScreenBuffer(c.shown);
    CloseHandle(c.out);
    if (c.in != INVALID_HANDLE_VALUE) SetConsoleMode(c.in, c.in_mode);
    c.out = c.in = INVALID_HANDLE_VALUE;
}

ConsoleSize SizeOfConsole() { return {C().rows, C().columns}; }

int ConsoleColours() { return 16; }

void PutCell(int row, int column, wchar_t glyph, const CellStyle& style) {
    Console& c = C();
    if (row < 0 || column < 0 || row >= c.rows || column >= c.columns) return;
    int fg = style.coloured ? style.foreground & 15 : 7;
    int bg = style.coloured ? style.background & 7 : 0;
    if (!style.coloured && style.bold) fg |= 8;
    if (style.reverse) std::swap(fg, bg);
    if (style.invisible) fg = bg;
    WORD attributes = static_cast<WORD>(fg | bg << 4);
    if (style.underline) attributes |= COMMON_LVB_UNDERSCORE;
    CHAR_INFO& cell = c.cells[static_cast<std::size_t>(row * c.columns + column)];
    if (cell.Char.UnicodeChar == glyph && cell.Attributes == attributes) return;
    cell.Char.UnicodeChar = glyph;
    cell.Attributes = attributes;
    if (c.dirty_to < c.dirty_from) {
        c.dirty_from = c.dirty_to = row;
    } else {
        c.dirty_from = std::min(c.dirty_from, row);
        c.dirty_to = std::max(c.dirty_to, row);
    }
}

void PlaceCursor(int row, int column, CursorShape shape) {
    Console& c = C();
    if (!c.open) return;
    CONSOLE_CURSOR_INFO info{};
    info.bVisible = shape != CursorShape::kHidden;
    info.dwSize = shape == CursorShape::kBlock ? 100 : 15;
    SetConsoleCursorInfo(c.out, &info);
    if (row < c.rows && column < c.columns)
        SetConsoleCursorPosition(c.out, COORD{static_cast<SHORT>(column), static_cast<SHORT>(row)});
}

void ShowConsole(bool repaint) {
    Console& c = C();
    if (!c.open) return;
    if (repaint) {
        c.dirty_from = 0;
        c.dirty_to = c.rows - 1;
    }
    if (c.dirty_to < c.dirty_from) return;
    SMALL_RECT region{0, static_cast<SHORT>(c.dirty_from), static_cast<SHORT>(c.columns - 1),
                      static_cast<SHORT>(c.dirty_to)};
    WriteConsoleOutputW(c.out, c.cells.data(),
                        COORD{static_cast<SHORT>(c.columns), static_cast<SHORT>(c.rows)},
                        COORD{0, static_cast<SHORT>(c.dirty_from)}, &region);
    c.dirty_from = 0;
    c.dirty_to = -1;
}

namespace {

bool KeyOf(const KEY_EVENT_RECORD& k, ConsoleKey& key) {
    key = ConsoleKey{};
    const DWORD state = k.dwControlKeyState;
    key.shift = (state & SHIFT_PRESSED) != 0;
    key.ctrl = (state & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0;
    key.alt = (state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0;
    const WORD vk = k.wVirtualKeyCode;
    if (vk >= VK_F1 && vk <= VK_F12) {
        key.name = KeyName::kFunction;
        key.function = vk - VK_F1 + 1;
        return true;
    }
    struct Named {
        WORD vk;
        KeyName name;
    };
    static const Named kNamed[] = {
        {VK_PRIOR, KeyName::kPageUp},  {VK_NEXT, KeyName::kPageDown}, {VK_UP, KeyName::kUp},
        {VK_DOWN, KeyName::kDown},     {VK_LEFT, KeyName::kLeft},     {VK_RIGHT, KeyName::kRight},
        {VK_HOME, KeyName::kHome},     {VK_END, KeyName::kEnd},       {VK_INSERT, KeyName::kInsert},
        {VK_DELETE, KeyName::kDelete},
    };
    for (const Named& n : kNamed) {
        if (n.vk == vk) {
            key.name = n.name;
            key.shift = key.ctrl = false;
            return true;
        }
    }
    if (vk == VK_TAB && key.shift) {
        key.name = KeyName::kBackTab;
        key.alt = false;
        return true;
    }
    wchar_t ch = k.uChar.UnicodeChar;
    // Alt with a letter or digit may come without its character.
    if (!ch && key.alt && ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')))
        ch = static_cast<wchar_t>(vk >= 'A' && vk <= 'Z' ? vk - 'A' + 'a' : vk);
    if (!ch) return false;  // Shift, Ctrl, Alt alone and the like
    key.name = KeyName::kCharacter;
    key.character = ch;
    key.shift = key.ctrl = false;
    return true;
}

}  // namespace

bool ReadConsoleKey(ConsoleKey& key) {
    Console& c = C();
    if (!c.open) return false;
    if (TakeSize(c)) {
        key = ConsoleKey{};
        key.name = KeyName::kResized;
        return true;
    }
    if (c.in == INVALID_HANDLE_VALUE) return false;
    for (;;) {
        DWORD waiting = 0;
        if (!GetNumberOfConsoleInputEvents(c.in, &waiting) || waiting == 0) return false;
        INPUT_RECORD record{};
        DWORD got = 0;
        if (!ReadConsoleInputW(c.in, &record, 1, &got) || got == 0) return false;
        if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;
        if (KeyOf(record.Event.KeyEvent, key)) return true;
    }
}

Handle ConsoleInput() {
    const Console& c = C();
    return c.open ? FromWin(c.in) : kNoHandle;
}

}  // namespace os
