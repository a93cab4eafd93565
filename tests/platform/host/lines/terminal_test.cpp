// The sysop's terminal: ncurses key codes to BIOS keystrokes (through the console's keys),
// and SPINOUT's local screen and sysop keys driven through a real terminal (tmux) as a
// sysop would use them.
#define NCURSES_WIDECHAR 1
#include "platform/host/terminal.h"

#include <gtest/gtest.h>
#include <ncursesw/curses.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "door/records.h"
#include "platform/host/os/posix/curses_keys.h"
#include "tests/platform/host/lines/live_door.h"

namespace {

using namespace std::chrono_literals;

TEST(SysopKeys, TerminalKeysBecomeBiosKeystrokes) {
    struct Case {
        const char* what;
        int code;
        bool is_key, alt;
        std::uint8_t scan, character;
    } cases[] = {
        {"F1", KEY_F(1), true, false, 0x3B, 0},
        {"F10", KEY_F(10), true, false, 0x44, 0},
        {"Shift-F1", KEY_F(13), true, false, 0x54, 0},
        {"Shift-F10", KEY_F(22), true, false, 0x5D, 0},
        {"Ctrl-F1", KEY_F(25), true, false, 0x5E, 0},
        {"Ctrl-F10", KEY_F(34), true, false, 0x67, 0},
        {"Ctrl-Shift-F1 (taken as Ctrl)", KEY_F(37), true, false, 0x5E, 0},
        {"Alt-F1", KEY_F(49), true, false, 0x68, 0},
        {"Shift-F11", KEY_F(23), true, false, 0x87, 0},
        {"Alt-F10 (ESC prefix)", KEY_F(10), true, true, 0x71, 0},
        {"F12", KEY_F(12), true, false, 0x86, 0},
        {"PgUp", KEY_PPAGE, true, false, 0x49, 0},
        {"PgDn", KEY_NPAGE, true, false, 0x51, 0},
        {"Up", KEY_UP, true, false, 0x48, 0},
        {"Left", KEY_LEFT, true, false, 0x4B, 0},
        {"Home", KEY_HOME, true, false, 0x47, 0},
        {"End", KEY_END, true, false, 0x4F, 0},
        {"Backspace key", KEY_BACKSPACE, true, false, 0x0E, 8},
        {"DEL byte as backspace", 127, false, false, 0x0E, 8},
        {"Enter", '\r', false, false, 0x1C, 13},
        {"ESC", 27, false, false, 0x01, 27},
        {"Alt-X", 'x', false, true, 0x2D, 0},
        {"Alt-H", 'H', false, true, 0x23, 0},
        {"Alt-Q", 'q', false, true, 0x10, 0},
        {"Alt-1", '1', false, true, 0x78, 0},
        {"letter", 'a', false, false, 0x1E, 'a'},
        {"capital", 'Q', false, false, 0x10, 'Q'},
        {"Ctrl-C", 3, false, false, 0x2E, 3},
        {"space", ' ', false, false, 0x39, ' '},
    };
    for (const Case& c : cases) {
        host::KeyStroke key;
        ASSERT_TRUE(host::BiosKeyOf(os::CursesKey(c.code, c.is_key, c.alt), key)) << c.what;
        EXPECT_EQ(key.scan, c.scan) << c.what;
        EXPECT_EQ(key.character, c.character) << c.what;
    }
    host::KeyStroke key;
    EXPECT_FALSE(host::BiosKeyOf(os::CursesKey(KEY_MOUSE, true, false), key));
    EXPECT_FALSE(host::BiosKeyOf(os::CursesKey('[', false, true), key));  // ESC [: no Alt key
    // ESC and PgUp: the PC has no Alt-PgUp; the sysop's view sends ESC, then PgUp.
    EXPECT_FALSE(host::BiosKeyOf(os::CursesKey(KEY_PPAGE, true, true), key));
}

// ---- in tmux --------------------------------------------------------------------------

class Tmux {
public:
    Tmux() : socket_("spin-lines-" + std::to_string(getpid())) {}
    ~Tmux() { Run("kill-server"); }
    std::string Run(const std::string& args) {
        std::string cmd = "tmux -L " + socket_ + " " + args + " 2>/dev/null";
        std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
        std::string out;
        if (!p) return out;
        std::array<char, 4096> buf;
        while (std::size_t n = std::fread(buf.data(), 1, buf.size(), p.get()))
            out.append(buf.data(), n);
        return out;
    }
    std::string Screen(bool colours = false) {
        return Run(std::string("capture-pane -p ") + (colours ? "-e " : "") + "-t door");
    }
    bool WaitFor(const std::string& text, std::chrono::milliseconds limit = 10s) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (Screen().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }
    void Keys(const std::string& keys) { Run("send-keys -t door " + keys); }

private:
    std::string socket_;
};

// The SGR foreground, background and bold in effect at `at` of a capture-pane -e text.
std::tuple<int, int, bool> ColoursAt(const std::string& text, std::size_t at) {
    int fg = 39, bg = 49;
    bool bold = false;
    for (std::size_t i = 0; i < at; ++i) {
        if (text[i] != '\x1b' || i + 1 >= at || text[i + 1] != '[') continue;
        std::size_t end = text.find('m', i);
        if (end == std::string::npos || end > at) break;
        std::string params = text.substr(i + 2, end - i - 2);
        std::vector<int> codes;
        std::size_t p = 0;
        while (p <= params.size()) {
            std::size_t semi = params.find(';', p);
            codes.push_back(std::atoi(params.substr(p, semi - p).c_str()));
            if (semi == std::string::npos) break;
            p = semi + 1;
        }
        for (std::size_t k = 0; k < codes.size(); ++k) {
            int c = codes[k];
            if (c == 0) {
                fg = 39;
                bg = 49;
                bold = false;
            } else if (c == 1)
                bold = true;
            else if (c == 22)
                bold = false;
            else if ((c >= 30 && c <= 37) || (c >= 90 && c <= 97) || c == 39)
                fg = c;
            else if ((c >= 40 && c <= 47) || (c >= 100 && c <= 107) || c == 49)
                bg = c;
            else if (c == 38 || c == 48)
                k += (k + 1 < codes.size() && codes[k + 1] == 5) ? 2 : 4;
        }
        i = end;
    }
    return {fg, bg, bold};
}

bool WaitForFile(const spintest::BbsTree& tree, const std::string& file, const std::string& text) {
    auto end = std::chrono::steady_clock::now() + 10s;
    while (tree.ReadFile(file).find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

TEST(SysopTerminal, StatusPanelChatAndSysopKeysInARealTerminal) {
    if (linetest::DoorProgram().empty()) GTEST_SKIP() << "spinout is not built";
    if (!linetest::HaveProgram("tmux")) GTEST_SKIP() << "tmux is not installed";
    spintest::BbsTree tree;
    tree.config.SetString(door::cfg::kSysopMacros, door::cfg::kSysopMacroRoom, "@X0Emacro one");
    tree.info.SetFlag(door::info::kStatusLineOn, true);
    // A caller on a file: line, so what the sysop's keys send to the caller can be read.
    tree.info.SetFlag(door::info::kLocalMode, false);
    tree.Write();
    // Three pause prompts: chat ends the first, a macro the second, Alt-X ends the door at
    // the third.
    tree.AddScreen("LOFF.PCB",
                   "@X1EYellow on blue@X07 \xB0\xB1\xB2\xDB\r\n\x01"
                   "between\r\n\x01"
                   "after macro\r\n\x01"
                   "never shown\r\n");
    std::string caller = (tree.root / "caller.txt").string();
    std::string script = (tree.root / "run.sh").string();
    {
        std::ofstream s(script);
        s << "#!/bin/sh\ncd '" << tree.root.string() << "'\n"
          << "PC_COM1='file:" << caller << "' PC_DRIVE_C='" << tree.root.string()
          << "' SYSTEM='C:\\BBS\\' '" << linetest::DoorProgram() << "' 1 'C:\\BBS\\TEXT1\\' 1 2>'"
          << (tree.root / "err.txt").string() << "'\n"
          << "echo \"exit $?\" > '" << (tree.root / "exit.txt").string() << "'\nsleep 60\n";
    }
    chmod(script.c_str(), 0755);
    Tmux tmux;
    tmux.Run(
        "-f /dev/null new-session -d -x 80 -y 25 -s door -e PC_SPEED= -e PC_KEYS= -e PC_SCREEN= " +
        script);
    ASSERT_TRUE(tmux.WaitFor("Space to Resume")) << tmux.Screen() << tree.ReadFile("err.txt");
    std::string screen = tmux.Screen();
    // The status panel in its two rows, the screen's CP437 glyphs as Unicode.
    EXPECT_EQ(screen.find("ADA CALLER"), 0u) << screen;
    EXPECT_NE(screen.find("\nSpin Cycle BBS "), std::string::npos) << screen;
    EXPECT_NE(screen.find("Yellow on blue \u2591\u2592\u2593\u2588"), std::string::npos) << screen;
    // The colours: yellow (bright brown) on blue, as the attribute 1Eh says.
    std::string coloured = tmux.Screen(true);
    std::size_t at = coloured.find("Yellow on blue");
    ASSERT_NE(at, std::string::npos);
    auto [fg, bg, bold] = ColoursAt(coloured, at);
    EXPECT_TRUE(fg == 93 || (fg == 33 && bold)) << fg;
    EXPECT_EQ(bg, 44);
    // The terminal's cursor stands where the BIOS cursor is: after the prompt on row 6,
    // the screen having started below the picker's two console lines on rows 3 and 4.
    EXPECT_EQ(tmux.Run("display -p -t door '#{cursor_y}'"), "5\n");

    tmux.Keys("F1");
    EXPECT_TRUE(tmux.WaitFor("How can I help you?")) << tmux.Screen();
    tmux.Keys("'hello there'");
    EXPECT_TRUE(tmux.WaitFor("hello there")) << tmux.Screen();
    tmux.Keys("Escape");
    EXPECT_TRUE(tmux.WaitFor("between")) << tmux.Screen();
    tmux.Keys("S-F1");  // macro 1 to the caller; it ends the prompt
    EXPECT_TRUE(tmux.WaitFor("after macro")) << tmux.Screen();
    // The caller's copy comes at the line's pace, behind the local screen.
    EXPECT_TRUE(WaitForFile(tree, "caller.txt", "macro one"));
    EXPECT_NE(tree.ReadFile("caller.txt").find("hello there"), std::string::npos);  // the chat too
    tmux.Keys("M-x");
    auto end = std::chrono::steady_clock::now() + 10s;
    while (!tree.Exists("exit.txt") && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(tree.ReadFile("exit.txt"), "exit 0\n") << tmux.Screen() << tree.ReadFile("err.txt");
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(tmux.Screen().find("never shown"), std::string::npos);
    // The terminal is given back: out of the alternate screen, with the final screen printed.
    EXPECT_EQ(tmux.Run("display -p -t door '#{alternate_on}'"), "0\n");
    EXPECT_NE(tmux.Screen().find("between"), std::string::npos) << tmux.Screen();
}

}  // namespace
