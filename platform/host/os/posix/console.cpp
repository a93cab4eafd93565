// The console as a terminal through ncursesw.
#include "platform/host/os/console.h"

#define NCURSES_WIDECHAR 1
#include <fcntl.h>
#include <langinfo.h>
#include <ncursesw/curses.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/host/os/posix/curses_keys.h"
#include "platform/host/os/posix/fd.h"
#include "platform/host/os/process.h"

namespace os {

namespace {

// The PC's colour numbers (blue 1, green 2, cyan 3, red 4, ...) as curses numbers.
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

struct Console {
    bool open = false;
    SCREEN* screen = nullptr;
    FILE* out = nullptr;
    FILE* in = nullptr;
    int in_fd = -1;
    int colours = 0;  // 0, 8 or 16
    int restore = 0;
};

Console& C() {
    static Console c;
    return c;
}

void SetUpColours(Console& c) {
    c.colours = 0;
    if (!has_colors() || start_color() != OK) return;
    c.colours = COLORS >= 16 && COLOR_PAIRS >= 129 ? 16 : 8;
    // One pair for each foreground (16 or 8) on each of the 8 backgrounds, from pair 1.
    for (int bg = 0; bg < 8; ++bg) {
        for (int fg = 0; fg < c.colours; ++fg) {
            short pair = static_cast<short>(1 + fg + c.colours * bg);
            short f = static_cast<short>(kCursesColour[fg & 7] + (fg >= 8 ? 8 : 0));
            init_pair(pair, f, kCursesColour[bg]);
        }
    }
}

// Shift-, Ctrl- and Alt-F1..F12 as xterm sends them, for terminal types whose entries
// stop at F12 (screen, linux): ncurses then reports them as F13-F24, F25-F36, F49-F60.
void DefineModifiedFunctionKeys() {
    static const char* const kFinal[12] = {"1;%dP",  "1;%dQ",  "1;%dR",  "1;%dS",
                                           "15;%d~", "17;%d~", "18;%d~", "19;%d~",
                                           "20;%d~", "21;%d~", "23;%d~", "24;%d~"};
    const struct { int modifier, offset; } kMods[] = {{2, 12}, {5, 24}, {3, 48}};
    for (auto m : kMods) {
        for (int n = 0; n < 12; ++n) {
            char seq[32] = "\x1b[";
            std::snprintf(seq + 2, sizeof seq - 2, kFinal[n], m.modifier);
            if (key_defined(seq) == 0) define_key(seq, KEY_F(n + 1 + m.offset));
        }
    }
}

}  // namespace

ConsoleKey CursesKey(int code, bool is_key_code, bool alt) {
    ConsoleKey key;
    key.alt = alt;
    if (!is_key_code) {
        key.name = KeyName::kCharacter;
        key.character = static_cast<wchar_t>(code);
        return key;
    }
    if (code >= KEY_F(1) && code <= KEY_F(60)) {
        int n = code - KEY_F(0);   // 1..60
        int group = (n - 1) / 12;  // plain, Shift, Ctrl, Ctrl-Shift, Alt
        key.name = KeyName::kFunction;
        key.function = (n - 1) % 12 + 1;
        key.shift = group == 1 || group == 3;
        key.ctrl = group == 2 || group == 3;
        key.alt = alt || group == 4;
        return key;
    }
    struct Named {
        int code;
        KeyName name;
    };
    static const Named kNamed[] = {
        {KEY_PPAGE, KeyName::kPageUp},
        {KEY_NPAGE, KeyName::kPageDown},
        {KEY_UP, KeyName::kUp},
        {KEY_DOWN, KeyName::kDown},
        {KEY_LEFT, KeyName::kLeft},
        {KEY_RIGHT, KeyName::kRight},
        {KEY_HOME, KeyName::kHome},
        {KEY_END, KeyName::kEnd},
        {KEY_IC, KeyName::kInsert},
        {KEY_DC, KeyName::kDelete},
        {KEY_BACKSPACE, KeyName::kBackspace},
        {KEY_ENTER, KeyName::kEnter},
        {KEY_BTAB, KeyName::kBackTab},
        {KEY_RESIZE, KeyName::kResized},
    };
    key.name = KeyName::kOther;
    for (const Named& n : kNamed)
        if (n.code == code) key.name = n.name;
    return key;
}

bool OpenConsole(const std::string& device, bool use_standard_streams, std::string& error) {
    Console& c = C();
    error.clear();
    if (c.open) return true;
    int out_fd = -1, in_fd = -1;
    if (!device.empty()) {
        out_fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (out_fd < 0 || !isatty(out_fd)) {
            error = device + " is not a terminal: " + std::strerror(errno);
            if (out_fd >= 0) close(out_fd);
            return false;
        }
        in_fd = fcntl(out_fd, F_DUPFD_CLOEXEC, 3);
    } else {
        if (!use_standard_streams || !isatty(STDOUT_FILENO)) return false;
        out_fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
        if (isatty(STDIN_FILENO)) in_fd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    }
    // Wide characters need a UTF-8 locale; C.UTF-8 is always there on Debian.
    std::setlocale(LC_CTYPE, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
    const char* term = std::getenv("TERM");
    c.out = fdopen(out_fd, "w");
    c.in = in_fd >= 0 ? fdopen(in_fd, "r") : fopen("/dev/null", "r");
    c.screen = newterm(term && *term ? nullptr : "vt100", c.out, c.in);
    if (!c.screen) {
        if (c.out) fclose(c.out);
        if (c.in) fclose(c.in);
        c.out = c.in = nullptr;
        return false;
    }
    set_term(c.screen);
    c.open = true;
    c.in_fd = in_fd;
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    set_escdelay(25);
    DefineModifiedFunctionKeys();
    SetUpColours(c);
    c.restore = AddRestoreStep([] { CloseConsole(); });
    return true;
}

void CloseConsole() {
    Console& c = C();
    if (!c.open) return;
    c.open = false;
    RemoveRestoreStep(c.restore);
    curs_set(1);
    endwin();
    delscreen(c.screen);
    c.screen = nullptr;
    if (c.out) fclose(c.out);
    if (c.in) fclose(c.in);
    c.out = c.in = nullptr;
    c.in_fd = -1;
}

ConsoleSize SizeOfConsole() { return {LINES, COLS}; }

int ConsoleColours() { return C().colours; }

void PutCell(int row, int column, wchar_t glyph, const CellStyle& style) {
    const Console& c = C();
    attr_t a = A_NORMAL;
    if (style.bold) a |= A_BOLD;
    if (style.blink) a |= A_BLINK;
    if (style.underline) a |= A_UNDERLINE;
    if (style.reverse) a |= A_REVERSE;
    if (style.invisible) a |= A_INVIS;
    short pair = 0;
    if (style.coloured && c.colours)
        pair = static_cast<short>(1 + style.foreground % c.colours + c.colours * style.background);
    wchar_t text[2] = {glyph, L'\0'};
    cchar_t cell;
    setcchar(&cell, text, a, pair, nullptr);
    mvadd_wch(row, column, &cell);
}

void PlaceCursor(int row, int column, CursorShape shape) {
    curs_set(shape == CursorShape::kHidden ? 0 : shape == CursorShape::kUnderline ? 1 : 2);
    if (row < LINES && column < COLS) move(row, column);
}

void ShowConsole(bool repaint) {
    if (repaint) clearok(stdscr, TRUE);
    refresh();
}

bool ReadConsoleKey(ConsoleKey& key) {
    const Console& c = C();
    if (!c.open || c.in_fd < 0) return false;
    wint_t ch = 0;
    int kind = get_wch(&ch);
    if (kind == ERR) return false;
    bool is_code = kind == KEY_CODE_YES;
    bool alt = false;
    if (!is_code && ch == 27) {
        // ESC with the next key right behind it is a Meta (Alt) prefix; ESC alone, once
        // ncurses' escape delay has passed, is the ESC key.
        wint_t next = 0;
        int k2 = get_wch(&next);
        if (k2 != ERR) {
            alt = true;
            ch = next;
            is_code = k2 == KEY_CODE_YES;
        }
    }
    key = CursesKey(static_cast<int>(ch), is_code, alt);
    return true;
}

Handle ConsoleInput() {
    const Console& c = C();
    return c.open ? FromFd(c.in_fd) : kNoHandle;
}

}  // namespace os
