// The sysop's terminal view through ncursesw.
#include "platform/host/terminal.h"

#define NCURSES_WIDECHAR 1
#include <fcntl.h>
#include <langinfo.h>
#include <ncursesw/curses.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <string_view>

#include "platform/host/lines/idle.h"
#include "platform/host/lines/stream_line.h"
#include "platform/host/pc/cp437.h"
#include "platform/host/pc/keyboard.h"
#include "platform/host/pc/notes.h"
#include "platform/host/pc/pc.h"
#include "platform/host/pc/screendump.h"
#include "platform/host/pc/video.h"

namespace host {

namespace {

// How often the screen is drawn while the door is busy, in host time.
constexpr std::uint64_t kFrameNs = 40'000'000;

// Scan codes of the letters a..z and of the keys ncurses names (IBM PC/AT, set 1).
constexpr std::uint8_t kLetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                          0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                          0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

std::uint64_t HostNanos() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count());
}

// The PC's colour numbers (blue 1, green 2, cyan 3, red 4, ...) as curses numbers.
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

struct View {
    bool active = false;
    SCREEN* screen = nullptr;
    FILE* out = nullptr;
    FILE* in = nullptr;
    int in_fd = -1;
    bool has_keys = false;
    bool bright_colours = false;  // 16 foreground colours of their own (else bold)
    bool colours = false;
    std::array<wchar_t, 256> glyph{};
    std::array<std::uint8_t, 80 * 50 * 2> shown{};
    VideoInfo shown_video;
    bool drawn_once = false;
    bool crop_noted = false;
    std::uint64_t last_frame = 0;
    int watch = 0, before_sleep = 0, restore = 0;
    Pc* pc = nullptr;
};

View& V() {
    static View v;
    return v;
}

void MakeGlyphs(View& v) {
    for (int i = 0; i < 256; ++i) {
        std::string_view u = kCp437Utf8[static_cast<std::size_t>(i)];
        std::mbstate_t st{};
        wchar_t w = L' ';
        if (std::mbrtowc(&w, u.data(), u.size(), &st) == static_cast<std::size_t>(-1)) w = L'?';
        v.glyph[static_cast<std::size_t>(i)] = i == 0 ? L' ' : w;
    }
}

// A character typed on the terminal as the CP437 byte that shows it (0 when none does).
std::uint8_t Cp437Of(wchar_t w) {
    if (w > 0 && w < 0x80) return static_cast<std::uint8_t>(w);
    const View& v = V();
    for (int i = 0x80; i < 256; ++i)
        if (v.glyph[static_cast<std::size_t>(i)] == w) return static_cast<std::uint8_t>(i);
    return 0;
}

void SetUpColours(View& v) {
    v.colours = has_colors() && start_color() == OK;
    if (!v.colours) return;
    v.bright_colours = COLORS >= 16 && COLOR_PAIRS >= 129;
    for (int bg = 0; bg < 8; ++bg) {
        for (int fg = 0; fg < (v.bright_colours ? 16 : 8); ++fg) {
            short pair = static_cast<short>(1 + fg + (v.bright_colours ? 16 : 8) * bg);
            short f = static_cast<short>(kCursesColour[fg & 7] + (fg >= 8 ? 8 : 0));
            init_pair(pair, f, kCursesColour[bg]);
        }
    }
}

// The curses attributes and colour pair of a PC attribute byte.
void Rendition(const View& v, int mode, std::uint8_t attr, attr_t& a, short& pair) {
    a = A_NORMAL;
    pair = 0;
    if (attr & 0x80) a |= A_BLINK;
    if (mode == 7) {
        // Monochrome: 70h reverse, 01h underline, bit 3 intensity, 00h/08h/80h/88h nothing.
        std::uint8_t fg = attr & 0x07, bg = (attr >> 4) & 0x07;
        if (fg == 0 && bg == 0)
            a |= A_INVIS;
        else if (fg == 0 && bg == 7)
            a |= A_REVERSE;
        else if (fg == 1)
            a |= A_UNDERLINE;
        if (attr & 0x08) a |= A_BOLD;
        return;
    }
    int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
    if (!v.colours) {
        if (bg != 0) a |= A_REVERSE;
        if (fg & 8) a |= A_BOLD;
        return;
    }
    if (v.bright_colours) {
        pair = static_cast<short>(1 + fg + 16 * bg);
    } else {
        pair = static_cast<short>(1 + (fg & 7) + 8 * bg);
        if (fg & 8) a |= A_BOLD;
    }
}

void Draw(bool force) {
    View& v = V();
    if (!v.active || !v.pc) return;
    VideoInfo video = CurrentVideo(*v.pc);
    int rows = std::min(video.rows, 50), cols = std::min(video.columns, 80);
    const std::uint8_t* mem = v.pc->Linear(video.text_segment, 0);
    std::size_t size = static_cast<std::size_t>(rows * cols * 2);
    bool same = v.drawn_once && !force && std::memcmp(mem, v.shown.data(), size) == 0 &&
                video.mode == v.shown_video.mode && video.rows == v.shown_video.rows &&
                video.columns == v.shown_video.columns &&
                video.cursor_row == v.shown_video.cursor_row &&
                video.cursor_col == v.shown_video.cursor_col &&
                video.cursor_start == v.shown_video.cursor_start &&
                video.cursor_end == v.shown_video.cursor_end &&
                video.cursor_visible == v.shown_video.cursor_visible;
    if (same) return;
    if (force) clearok(stdscr, TRUE);
    if ((rows > LINES || cols > COLS) && !v.crop_noted) {
        v.crop_noted = true;
        NoteForSysop("the sysop's terminal is " + std::to_string(COLS) + "x" +
                     std::to_string(LINES) + ": the local screen (" + std::to_string(cols) + "x" +
                     std::to_string(rows) + ") was cropped to it");
    }
    for (int r = 0; r < rows && r < LINES; ++r) {
        for (int c = 0; c < cols && c < COLS; ++c) {
            std::size_t at = static_cast<std::size_t>((r * cols + c) * 2);
            if (v.drawn_once && !force && mem[at] == v.shown[at] &&
                mem[at + 1] == v.shown[at + 1] && video.mode == v.shown_video.mode)
                continue;
            attr_t a;
            short pair;
            Rendition(v, video.mode, mem[at + 1], a, pair);
            wchar_t text[2] = {v.glyph[mem[at]], L'\0'};
            cchar_t cell;
            setcchar(&cell, text, a, pair, nullptr);
            mvadd_wch(r, c, &cell);
        }
    }
    std::memcpy(v.shown.data(), mem, size);
    v.shown_video = video;
    v.drawn_once = true;
    // The hardware cursor: an underline (scan lines near the bottom of the cell) or a
    // block (from the top half down), hidden when the start line's bit 5 is set.
    int shape = 0;
    if (video.cursor_visible && video.cursor_start <= video.cursor_end)
        shape = video.cursor_end - video.cursor_start >= 3 ? 2 : 1;
    curs_set(shape);
    if (video.cursor_row < LINES && video.cursor_col < COLS)
        move(video.cursor_row, video.cursor_col);
    refresh();
}

void ReadKeys() {
    View& v = V();
    if (!v.active || !v.has_keys) return;
    for (;;) {
        wint_t ch = 0;
        int kind = get_wch(&ch);
        if (kind == ERR) break;
        bool is_code = kind == KEY_CODE_YES;
        if (is_code && ch == KEY_RESIZE) {
            Draw(true);
            continue;
        }
        bool alt = false;
        if (!is_code && ch == 27) {
            // ESC with the next key right behind it is a Meta (Alt) prefix; ESC alone,
            // once ncurses' escape delay has passed, is the ESC key.
            wint_t next = 0;
            int k2 = get_wch(&next);
            if (k2 != ERR) {
                alt = true;
                ch = next;
                is_code = k2 == KEY_CODE_YES;
            }
        }
        KeyStroke key;
        if (BiosKeyOf(static_cast<int>(ch), is_code, alt, key)) {
            PushKey(key.scan, key.character);
        } else if (alt) {
            // Not an Alt key the PC has: the ESC and the key, one after the other.
            PushKey(0x01, 0x1B);
            if (BiosKeyOf(static_cast<int>(ch), is_code, false, key))
                PushKey(key.scan, key.character);
        }
    }
}

void OnCatchUp(Nanos) {
    View& v = V();
    if (!v.active) return;
    std::uint64_t now = HostNanos();
    if (now - v.last_frame < kFrameNs) return;
    v.last_frame = now;
    ReadKeys();
    Draw(false);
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

bool BiosKeyOf(int code, bool is_key_code, bool alt, KeyStroke& key) {
    if (is_key_code) {
        if (code >= KEY_F(1) && code <= KEY_F(60)) {
            int n = code - KEY_F(0);  // 1..60
            int fn = (n - 1) % 12 + 1, group = (n - 1) / 12;
            // groups: 0 plain, 1 Shift, 2 Ctrl, 3 Ctrl-Shift (taken as Ctrl), 4 Alt
            static constexpr int kState[5] = {0, 1, 2, 2, 3};
            int state = alt ? 3 : kState[group];
            if (fn <= 10) {
                static constexpr std::uint8_t kBase[4] = {0x3B, 0x54, 0x5E, 0x68};
                key = {static_cast<std::uint8_t>(kBase[state] + fn - 1), 0};
            } else {
                static constexpr std::uint8_t kBase[4] = {0x85, 0x87, 0x89, 0x8B};
                key = {static_cast<std::uint8_t>(kBase[state] + fn - 11), 0};
            }
            return true;
        }
        struct Named {
            int code;
            std::uint8_t scan, character;
        };
        static const Named kNamed[] = {
            {KEY_PPAGE, 0x49, 0}, {KEY_NPAGE, 0x51, 0},     {KEY_UP, 0x48, 0},
            {KEY_DOWN, 0x50, 0},  {KEY_LEFT, 0x4B, 0},      {KEY_RIGHT, 0x4D, 0},
            {KEY_HOME, 0x47, 0},  {KEY_END, 0x4F, 0},       {KEY_IC, 0x52, 0},
            {KEY_DC, 0x53, 0},    {KEY_BACKSPACE, 0x0E, 8}, {KEY_ENTER, 0x1C, 13},
            {KEY_BTAB, 0x0F, 0},
        };
        if (alt) return false;
        for (const Named& n : kNamed) {
            if (n.code == code) {
                key = {n.scan, n.character};
                return true;
            }
        }
        return false;
    }
    if (alt) {
        // Alt-letter and Alt-digit give the scan code alone, as the PC's BIOS does.
        int c = code;
        if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
        if (c >= 'a' && c <= 'z') {
            key = {kLetterScan[c - 'a'], 0};
            return true;
        }
        if (c >= '1' && c <= '9') {
            key = {static_cast<std::uint8_t>(0x78 + c - '1'), 0};
            return true;
        }
        if (c == '0') {
            key = {0x81, 0};
            return true;
        }
        return false;
    }
    if (code == '\n' || code == '\r') {
        key = {0x1C, 0x0D};
        return true;
    }
    if (code == 127 || code == 8) {
        key = {0x0E, 0x08};
        return true;
    }
    if (code == 27) {
        key = {0x01, 0x1B};
        return true;
    }
    std::uint8_t c = Cp437Of(static_cast<wchar_t>(code));
    if (c == 0) return false;
    key = {ScanCodeOf(c), c};
    return true;
}

bool StartSysopTerminal(const std::string& device) {
    View& v = V();
    if (v.active) return true;
    if (device == "none" || device == "off") return false;
    int out_fd = -1, in_fd = -1;
    if (!device.empty()) {
        out_fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (out_fd < 0 || !isatty(out_fd)) {
            std::fprintf(stderr, "PC_TERMINAL: %s is not a terminal: %s\n", device.c_str(),
                         std::strerror(errno));
            if (out_fd >= 0) close(out_fd);
            return false;
        }
        in_fd = fcntl(out_fd, F_DUPFD_CLOEXEC, 3);
    } else {
        if (StdioLineInUse() || !isatty(STDOUT_FILENO)) return false;
        out_fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
        if (isatty(STDIN_FILENO)) in_fd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    }
    // Wide characters need a UTF-8 locale; C.UTF-8 is always there on Debian.
    std::setlocale(LC_CTYPE, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
    const char* term = std::getenv("TERM");
    v.out = fdopen(out_fd, "w");
    v.in = in_fd >= 0 ? fdopen(in_fd, "r") : fopen("/dev/null", "r");
    v.screen = newterm(term && *term ? nullptr : "vt100", v.out, v.in);
    if (!v.screen) {
        if (v.out) fclose(v.out);
        if (v.in) fclose(v.in);
        v.out = v.in = nullptr;
        return false;
    }
    set_term(v.screen);
    v.active = true;
    v.pc = &ThePc();
    v.has_keys = in_fd >= 0;
    v.in_fd = in_fd;
    v.drawn_once = false;
    v.crop_noted = false;
    MakeGlyphs(v);
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    set_escdelay(25);
    DefineModifiedFunctionKeys();
    SetUpColours(v);
    SetLiveView(true);
    v.restore = AddRestoreStep([] { StopSysopTerminal(); });
    FdWatch w;
    w.fd = [] { return V().has_keys ? V().in_fd : -1; };
    w.events = []() -> short { return POLLIN; };
    w.ready = [](short) { ReadKeys(); };
    v.watch = AddFdWatch(*v.pc, std::move(w));
    v.before_sleep = AddBeforeSleep(*v.pc, [] { Draw(false); });
    Pc::EventSource frames;
    frames.catch_up = OnCatchUp;
    v.pc->AddEventSource(std::move(frames));
    Draw(true);
    return true;
}

void StopSysopTerminal() {
    View& v = V();
    if (!v.active) return;
    Draw(false);  // the last state, for a terminal that keeps the screen
    v.active = false;
    RemoveFdWatch(v.watch);
    RemoveBeforeSleep(v.before_sleep);
    RemoveRestoreStep(v.restore);
    curs_set(1);
    endwin();
    delscreen(v.screen);
    v.screen = nullptr;
    if (v.out) fclose(v.out);
    if (v.in) fclose(v.in);
    v.out = v.in = nullptr;
    v.pc = nullptr;
    SetLiveView(false);
}

}  // namespace host
