// The sysop's terminal view: video memory drawn as the console's cells, the console's
// keys as BIOS keystrokes.
#include "platform/host/terminal.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <string_view>

#include "platform/host/lines/idle.h"
#include "platform/host/lines/stream_line.h"
#include "platform/host/os/clock.h"
#include "platform/host/os/console.h"
#include "platform/host/os/process.h"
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

// Scan codes of the letters a..z (IBM PC/AT, set 1).
constexpr std::uint8_t kLetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                          0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                          0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

struct View {
    bool active = false;
    int colours = 0;  // the console's: 0, 8 (a bright foreground shown bold) or 16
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

// The code point of a CP437 glyph's UTF-8 (one to three bytes, all in the Basic
// Multilingual Plane, so one wchar_t on every system); '?' for a malformed one.
wchar_t CodePointOf(std::string_view u) {
    const auto b = [&u](std::size_t i) { return static_cast<unsigned char>(u[i]); };
    if (u.size() == 1 && b(0) < 0x80) return static_cast<wchar_t>(b(0));
    if (u.size() == 2 && (b(0) & 0xE0) == 0xC0 && (b(1) & 0xC0) == 0x80)
        return static_cast<wchar_t>((b(0) & 0x1F) << 6 | (b(1) & 0x3F));
    if (u.size() == 3 && (b(0) & 0xF0) == 0xE0 && (b(1) & 0xC0) == 0x80 && (b(2) & 0xC0) == 0x80)
        return static_cast<wchar_t>((b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F));
    return L'?';
}

void MakeGlyphs(View& v) {
    for (int i = 0; i < 256; ++i) {
        wchar_t w = CodePointOf(kCp437Utf8[static_cast<std::size_t>(i)]);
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

// How the console shows a PC attribute byte.
os::CellStyle Rendition(const View& v, int mode, std::uint8_t attr) {
    os::CellStyle s;
    s.blink = (attr & 0x80) != 0;
    if (mode == 7) {
        // Monochrome: 70h reverse, 01h underline, bit 3 intensity, 00h/08h/80h/88h nothing.
        std::uint8_t fg = attr & 0x07, bg = (attr >> 4) & 0x07;
        if (fg == 0 && bg == 0)
            s.invisible = true;
        else if (fg == 0 && bg == 7)
            s.reverse = true;
        else if (fg == 1)
            s.underline = true;
        s.bold = (attr & 0x08) != 0;
        return s;
    }
    std::uint8_t fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
    if (v.colours == 0) {
        s.reverse = bg != 0;
        s.bold = (fg & 8) != 0;
        return s;
    }
    s.coloured = true;
    s.background = bg;
    if (v.colours >= 16) {
        s.foreground = fg;
    } else {
        s.foreground = fg & 7;
        s.bold = (fg & 8) != 0;
    }
    return s;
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
    const os::ConsoleSize console = os::SizeOfConsole();
    if ((rows > console.rows || cols > console.columns) && !v.crop_noted) {
        v.crop_noted = true;
        NoteForSysop("the sysop's terminal is " + std::to_string(console.columns) + "x" +
                     std::to_string(console.rows) + ": the local screen (" + std::to_string(cols) +
                     "x" + std::to_string(rows) + ") was cropped to it");
    }
    for (int r = 0; r < rows && r < console.rows; ++r) {
        for (int c = 0; c < cols && c < console.columns; ++c) {
            std::size_t at = static_cast<std::size_t>((r * cols + c) * 2);
            if (v.drawn_once && !force && mem[at] == v.shown[at] &&
                mem[at + 1] == v.shown[at + 1] && video.mode == v.shown_video.mode)
                continue;
            os::PutCell(r, c, v.glyph[mem[at]], Rendition(v, video.mode, mem[at + 1]));
        }
    }
    std::memcpy(v.shown.data(), mem, size);
    v.shown_video = video;
    v.drawn_once = true;
    // The hardware cursor: an underline (scan lines near the bottom of the cell) or a
    // block (from the top half down), hidden when the start line's bit 5 is set.
    os::CursorShape shape = os::CursorShape::kHidden;
    if (video.cursor_visible && video.cursor_start <= video.cursor_end)
        shape = video.cursor_end - video.cursor_start >= 3 ? os::CursorShape::kBlock
                                                           : os::CursorShape::kUnderline;
    os::PlaceCursor(video.cursor_row, video.cursor_col, shape);
    os::ShowConsole(force);
}

void ReadKeys() {
    View& v = V();
    if (!v.active) return;
    os::ConsoleKey typed;
    while (os::ReadConsoleKey(typed)) {
        if (typed.name == os::KeyName::kResized && !typed.alt) {
            Draw(true);
            continue;
        }
        KeyStroke key;
        if (BiosKeyOf(typed, key)) {
            PushKey(key.scan, key.character);
        } else if (typed.alt) {
            // Not an Alt key the PC has: the ESC and the key, one after the other.
            PushKey(0x01, 0x1B);
            typed.alt = false;
            if (BiosKeyOf(typed, key)) PushKey(key.scan, key.character);
        }
    }
}

void OnCatchUp(Nanos) {
    View& v = V();
    if (!v.active) return;
    std::uint64_t now = os::MonotonicNanos();
    if (now - v.last_frame < kFrameNs) return;
    v.last_frame = now;
    ReadKeys();
    Draw(false);
}

}  // namespace

bool BiosKeyOf(const os::ConsoleKey& typed, KeyStroke& key) {
    using os::KeyName;
    if (typed.name == KeyName::kFunction) {
        if (typed.function < 1 || typed.function > 12) return false;
        // Ctrl-Shift is taken as Ctrl; Alt wins over both.
        int state = typed.alt ? 3 : typed.ctrl ? 2 : typed.shift ? 1 : 0;
        int fn = typed.function;
        if (fn <= 10) {
            static constexpr std::uint8_t kBase[4] = {0x3B, 0x54, 0x5E, 0x68};
            key = {static_cast<std::uint8_t>(kBase[state] + fn - 1), 0};
        } else {
            static constexpr std::uint8_t kBase[4] = {0x85, 0x87, 0x89, 0x8B};
            key = {static_cast<std::uint8_t>(kBase[state] + fn - 11), 0};
        }
        return true;
    }
    if (typed.name != KeyName::kCharacter) {
        struct Named {
            KeyName name;
            std::uint8_t scan, character;
        };
        static const Named kNamed[] = {
            {KeyName::kPageUp, 0x49, 0},    {KeyName::kPageDown, 0x51, 0},
            {KeyName::kUp, 0x48, 0},        {KeyName::kDown, 0x50, 0},
            {KeyName::kLeft, 0x4B, 0},      {KeyName::kRight, 0x4D, 0},
            {KeyName::kHome, 0x47, 0},      {KeyName::kEnd, 0x4F, 0},
            {KeyName::kInsert, 0x52, 0},    {KeyName::kDelete, 0x53, 0},
            {KeyName::kBackspace, 0x0E, 8}, {KeyName::kEnter, 0x1C, 13},
            {KeyName::kBackTab, 0x0F, 0},
        };
        if (typed.alt) return false;
        for (const Named& n : kNamed) {
            if (n.name == typed.name) {
                key = {n.scan, n.character};
                return true;
            }
        }
        return false;
    }
    const auto code = static_cast<std::int32_t>(typed.character);
    if (typed.alt) {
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
    std::string error;
    if (!os::OpenConsole(device, !StdioLineInUse(), error)) {
        if (!error.empty()) std::fprintf(stderr, "PC_TERMINAL: %s\n", error.c_str());
        return false;
    }
    v.active = true;
    v.pc = &ThePc();
    v.colours = os::ConsoleColours();
    v.drawn_once = false;
    v.crop_noted = false;
    MakeGlyphs(v);
    SetLiveView(true);
    v.restore = os::AddRestoreStep([] { StopSysopTerminal(); });
    Watch w;
    w.handle = [] { return V().active ? os::ConsoleInput() : os::kNoHandle; };
    w.events = [] { return os::kReadable; };
    w.ready = [](os::Events) { ReadKeys(); };
    v.watch = AddWatch(*v.pc, std::move(w));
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
    RemoveWatch(v.watch);
    RemoveBeforeSleep(v.before_sleep);
    os::RemoveRestoreStep(v.restore);
    os::CloseConsole();
    v.pc = nullptr;
    SetLiveView(false);
}

}  // namespace host
