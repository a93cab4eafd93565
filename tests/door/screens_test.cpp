// Real-world screen files (../shared/screens beside the source tree, when present) and
// fixtures of the same shapes (long lines, Unix line ends, an "@" right before an escape
// sequence) shown to an ANSI and a plain-text caller on the file: line. The caller must
// receive exactly the bytes the display rules give, a terminal rendering what arrived must
// show what the file holds, and the local screen must show what that terminal shows, cell
// for cell.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "door/colorcode.h"
#include "door/display.h"
#include "door/state.h"
#include "platform/host/pc/keyboard.h"
#include "platform/machine.h"
#include "tests/door/door_fixture.h"
#include "tools/support/caller_screen.h"

namespace {

namespace fs = std::filesystem;

struct Screen {
    std::string name;
    std::string bytes;
};

// The source tree: SPIN_SOURCE when set, else found from this file's own path.
fs::path SourceTree() {
    const char* source = std::getenv("SPIN_SOURCE");
    return source ? fs::path(source) : fs::path(__FILE__).parent_path() / ".." / "..";
}

// The screen files under a folder, in name order.
std::vector<Screen> ScreensIn(const fs::path& dir) {
    std::vector<Screen> screens;
    if (!fs::is_directory(dir)) return screens;
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (!e.is_regular_file()) continue;
        std::string ext = e.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
        if (ext == ".ans" || ext == ".pcb" || ext == ".bbs" || ext == ".txt" || ext == ".asc" ||
            ext == ".diz")
            files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& path : files) {
        std::ifstream in(path, std::ios::binary);
        screens.push_back(
            {path.filename().string(), std::string((std::istreambuf_iterator<char>(in)), {})});
    }
    return screens;
}

std::vector<Screen> RealScreens() { return ScreensIn(SourceTree() / ".." / "shared" / "screens"); }

// Screens shaped like the real adverts that suffered: art with a colour sequence before
// every character (lines of 700+ bytes), Unix line ends, e-mail addresses and lone "@"s
// right before escape sequences, one line far longer than a text, and a .PCB screen with
// codes at line ends and on both sides of the 255-character pieces of a long line.
std::vector<Screen> ShapedScreens() {
    const char* const kSgr[] = {"\x1b[0;31m", "\x1b[1;33;44m", "\x1b[0;36m", "\x1b[1;37;41m"};
    std::string crlf_art, lf_art;
    for (int row = 0; row < 30; ++row) {
        std::string line;
        for (int col = 0; col < 79; ++col)
            line +=
                std::string(kSgr[(row + col) % 4]) + static_cast<char>("\xdb\xb1\xdf#"[col % 4]);
        crlf_art += line + "\r\n";
        lf_art += line + "\n";
    }
    const std::string at_escape =
        "\x1b[0;1;36mWrite to sysop@\x1b[1;34mspin.example\x1b[0m or @\x1b[31mNODE1\x1b[0m\r\n"
        "\x1b[44m  @\x1b[1;33m@\x1b[0m@\x1b[2J@CLS\x1b[0m done\r\n"
        "mail@\x1b[34mhost\x1b[m @X\x1b[32mgreen\x1b[m @X1\x1b[35mmagenta\x1b[m\r\n";
    std::string wide;
    for (int i = 0; i < 10000; ++i) wide += static_cast<char>('a' + i % 26);
    std::string pcb = "@X07@CLS@";
    for (int row = 0; row < 12; ++row) {
        std::string line;
        for (int col = 0; line.size() < 600; ++col)
            line += "@X" + std::string(1, "01234567"[(row + col) % 8]) +
                    std::string(1, "89ABCDEF"[col % 8]) + "\xdc";
        pcb += line + (row % 3 == 0 ? "@X1F\n" : row % 3 == 1 ? "@X1\r\n" : "@user:A20\n");
    }
    // Each of the door's tokens as written, in lower case and with a field width.
    std::string tokens;
    for (const door::Token& token : door::kTokens) {
        const std::string text(token.text);
        std::string lower = text;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        tokens += "@X1Ebefore" + text + "after\r\n" + lower + "lower " +
                  text.substr(0, text.size() - 1) + ":A20@wide\r\n";
    }
    return {
        {"every token of the door", tokens},
        {"art with CR LF lines of 700+ bytes", crlf_art},
        {"the same art with LF line ends", lf_art},
        {"@ before escape sequences", at_escape},
        {"a line of 10,000 characters", "\x1b[1;32m" + wide + "\x1b[0m\r\nafter\r\n"},
        {"a .PCB screen with long LF lines", pcb},
    };
}

// The lines of a file as the display reads them, each with whether a line end closed it:
// the file's first line end decides. After a LF alone, every LF (and a CR right after it)
// ends a line, and a CR too; otherwise a line ends at CR (with a LF right after it) and a
// lone LF stays in its line. The first Ctrl-Z ends the file.
struct FileLine {
    std::string text;
    bool ended;
};

std::vector<FileLine> FileLines(const std::string& bytes) {
    const std::string b = bytes.substr(0, bytes.find('\x1a'));
    const std::size_t first = b.find_first_of("\r\n");
    const bool unix_ends = first != std::string::npos && b[first] == '\n';
    std::vector<FileLine> lines;
    std::string line;
    std::size_t i = 0;
    for (; i < b.size(); ++i) {
        if (b[i] != '\r' && !(unix_ends && b[i] == '\n')) {
            line += b[i];
            continue;
        }
        const char pair = b[i] == '\r' ? '\n' : '\r';
        if (i + 1 < b.size() && b[i + 1] == pair) ++i;
        lines.push_back({line, true});
        line.clear();
    }
    if (!line.empty() || lines.empty()) lines.push_back({line, false});
    return lines;
}

bool Control(char c) { return static_cast<unsigned char>(c) < 0x20; }
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// What a caller receives for a file, the rules written out over whole lines: colour codes
// become the colour tables' sequences (ANSI) or vanish, an @-token runs to the next "@"
// or space but never takes a control byte, one of the door's tokens gives what its action
// sends and any other shows as it is, Ctrl-A raises the Pause prompt (erased after its
// answer), a backspace goes to the port as 8, 32, 8, and a file without any of these goes
// out as it is, each line with CR LF but a last one the file ends without a line end.
class CallerModel {
public:
    explicit CallerModel(bool ansi) : ansi_(ansi) {}

    std::string Show(const std::string& file) {
        for (const FileLine& line : FileLines(file)) Walk(line.text + (line.ended ? "\r\n" : ""));
        return out_;
    }

    // What the caller receives when the door carries out a token's action; nothing for an
    // action this model has not been taught.
    static std::optional<std::string> Sent(door::TokenAction action) {
        switch (action) {
            case door::TokenAction::kClearScreen:
                return "\x1b[2J";
        }
        return std::nullopt;
    }

private:
    // A gathered token: the door's tokens come from its table, the rest show as written.
    static std::string Shown(const std::string& token) {
        for (const door::Token& known : door::kTokens) {
            if (token != known.text) continue;
            const std::optional<std::string> sent = Sent(known.action);
            if (!sent) ADD_FAILURE() << "the model has no rendering for " << known.text;
            return sent.value_or(token);
        }
        return token;
    }
    void Walk(const std::string& s) {
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (s[i] == '@' && i + 1 < s.size() && Upper(s[i + 1]) == 'X') {
                std::size_t j = i + 2;
                char b = 0, f = 0;
                if (j < s.size() && !Control(s[j])) {
                    b = s[j++];
                    if (j < s.size() && !Control(s[j])) f = s[j++];
                }
                if (ansi_) Colour(b, f);
                i = j - 1;
            } else if (s[i] == '@') {
                std::string token = "@";
                std::size_t j = i + 1;
                while (j < s.size() && !Control(s[j])) {
                    token += Upper(s[j++]);
                    if (token.back() == '@' || token.back() == ' ') break;
                }
                i = j - 1;
                if (token.find(":A") != std::string::npos || token.find(":B") != std::string::npos)
                    token = token.substr(0, token.find(':')) + "@";
                out_ += Shown(token);
            } else if (s[i] == '\x01') {
                Walk(std::string(door::kPauseText));
                for (int k = 0; k < 27; ++k) Walk("\b \b");
            } else if (s[i] == '\b') {
                out_ += "\b \b";  // the port's erasing backspace
            } else {
                out_ += s[i];
            }
        }
    }
    static int Digit(char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    }
    void Colour(char b, char f) {
        if (Digit(b) >= 0 && b != last_back_) {
            last_back_ = b;
            out_ += door::kBackColorSeq[Digit(b)];
        }
        const int fore = Digit(f);
        if (fore < 0) return;
        if (fore >= 8) last_back_ = ' ';
        out_ += door::kForeColorSeq[fore];
    }

    bool ansi_;
    char last_back_ = 0;
    std::string out_;
};

// The model knows what the caller gets for every token in the door's table, so a token
// added to the door alone fails here.
TEST(CallerModelTest, KnowsWhatTheCallerGetsForEachOfTheDoorsTokens) {
    for (const door::Token& token : door::kTokens)
        EXPECT_TRUE(CallerModel::Sent(token.action))
            << token.text << ": the caller model has no rendering of what the door does for it";
}

// A terminal tall enough to hold every row the file draws.
int RowsFor(const std::string& bytes) {
    int rows = 25;
    for (const FileLine& line : FileLines(bytes))
        rows += 1 + static_cast<int>(line.text.size() / 80);
    return std::min(rows, 2000);
}

class ScreensTest : public spintest::DoorTest {
protected:
    // Shows the screen to both kinds of caller on a fresh machine each.
    void ShowToBothCallers(const Screen& screen) {
        const std::string& bytes = screen.bytes;
        // Colour codes and the Pause prompt's colours change what the file's own colours
        // would give.
        const std::string text = bytes.substr(0, bytes.find('\x1a'));
        const bool has_codes = text.find_first_of("@\x01") != std::string::npos;
        for (bool ansi : {true, false}) {
            const std::string what = screen.name + (ansi ? " to ANSI" : " to plain text");
            SetUp();
            StartDoor(ansi, Caller::kPort);
            door::DoorInfo.SetInt32(door::info::kSecondsAllowed, 3600);
            door::DoorStartTick = door::LastKeyTick = door::LastStatusTick = platform::BiosTicks();
            // Ctrl-A pauses are answered long after the screen has gone out.
            std::string error;
            ASSERT_TRUE(host::QueueKeyScript(
                "wait:20 space wait:20 space wait:20 space wait:20 space", error));
            WriteFile("SCREEN.DAT", bytes);
            ASSERT_EQ(ExitCode([] { door::DisplayFile("C:\\SCREEN.DAT", true); }), -1) << what;
            const std::string sent = CallerBytes();
            const std::string expected = CallerModel(ansi).Show(bytes);
            if (sent != expected) {
                std::size_t at = 0;
                while (at < sent.size() && at < expected.size() && sent[at] == expected[at]) ++at;
                ADD_FAILURE() << what << ": " << sent.size() << " bytes sent, " << expected.size()
                              << " expected; first difference at " << at << ": sent "
                              << spintest::Printable(sent.substr(at, 30)) << ", expected "
                              << spintest::Printable(expected.substr(at, 30));
            }
            // The file as drawn (its @-codes left out, tokens as shown) and what arrived,
            // both rendered: colours are compared where no colour code rules them.
            const int rows = RowsFor(bytes);
            spintest::CallerScreen file_view(rows), caller(rows);
            file_view.Feed(CallerModel(false).Show(bytes));
            caller.Feed(sent);
            for (int row = 1; row <= rows; ++row) {
                ASSERT_EQ(caller.Row(row), file_view.Row(row)) << what << ", row " << row;
                if (has_codes) continue;
                for (int col = 1; col <= 80; ++col) {
                    if (file_view.Char(row, col) == ' ') continue;
                    ASSERT_EQ(caller.Attr(row, col), file_view.Attr(row, col))
                        << what << ", " << row << "," << col;
                }
            }
            // The sysop's screen (no status panel) is the caller's 80x25 screen, cell for
            // cell: characters, colours, and the background of blank cells.
            spintest::CallerScreen view;
            view.Feed(sent);
            for (int row = 1; row <= 25; ++row) {
                ASSERT_EQ(spintest::LocalRow(row), view.Row(row)) << what << ", local row " << row;
                for (int col = 1; col <= 80; ++col) {
                    const int mask = view.Char(row, col) == ' ' ? 0x70 : 0xFF;
                    ASSERT_EQ(spintest::LocalAttr(row, col) & mask, view.Attr(row, col) & mask)
                        << what << ", local " << row << "," << col;
                }
            }
            TearDown();
        }
    }
};

// An .ANS screen for each sequence the caller's terminal carries out. Each starts with a
// clear, so the screen stands at the top on both sides.
std::vector<Screen> SequenceScreens() {
    // 25 numbered rows to move, scroll and erase; a CR LF first, so that a LF alone in the
    // screen stays one (the first line end tells the display how lines end).
    std::string rows = "\r\n";
    for (int i = 1; i <= 25; ++i)
        rows += "\x1b[" + std::to_string(i) + ";1Hrow " + std::to_string(i) + " " +
                std::string(static_cast<std::size_t>(i), static_cast<char>('a' + i % 26));
    const std::string x80(80, 'x'), y80(80, 'y');
    std::string tabs;  // a test sheet's columns, ESC [1I between them
    for (int row = 0; row < 6; ++row) {
        for (int col = 0; col < 9; ++col) tabs += std::to_string(row * 9 + col) + "\x1b[1I";
        tabs += "\r\n";
    }
    std::string palette;  // every 7th colour of the 256, both ways round
    for (int n = 0; n < 256; n += 7)
        palette += "\x1b[38;5;" + std::to_string(n) + "m#\x1b[48;5;" + std::to_string(n) + "m ";
    std::string rgb;
    for (int r = 0; r < 256; r += 51)
        for (int g = 0; g < 256; g += 85)
            for (int b = 0; b < 256; b += 127)
                rgb += "\x1b[38;2;" + std::to_string(r) + ";" + std::to_string(g) + ";" +
                       std::to_string(b) + "m@\x1b[48;2;" + std::to_string(b) + ";" +
                       std::to_string(r) + ";" + std::to_string(g) + "m.";
    std::string params;  // 20 parameters: the 17th and later are lost
    for (int i = 0; i < 19; ++i) params += i == 16 ? "1;" : "0;";
    const std::string clear = "\x1b[2J";
    return {
        {"a position past the bottom row", clear + "top\x1b[30;5Hbottom\x1b[99;99Hz\x1b[0;0Hh"},
        {"down past the bottom row", clear + "\x1b[20;3Ha\x1b[40Bb\x1b[Ac\x1b[99Cd\x1b[99De"},
        {"lines down and up", clear + "\x1b[5;10Ha\x1b[2Eb\x1b[3Fc\x1b[99Ed\x1b[99Fe\x1b[0Ef"},
        {"tab stops forward and back",
         clear + tabs + "ab\x1b[Ic\x1b[2Id\x1b[20Ie\r\n\x1b[9;40H\x1b[Zf\x1b[3Zg\x1b[9Zh"},
        {"characters inserted and deleted",
         clear + rows + "\x1b[2;3H\x1b[44m\x1b[2@XY\x1b[0m\x1b[3;2H\x1b[3P\x1b[4;1H\x1b[99P" +
             "\x1b[5;1H" + x80 + "\x1b[5;10H\x1b[5@\x1b[6;1H" + x80 + "\x1b[6;75H\x1b[9P"},
        {"lines inserted and deleted",
         clear + rows + "\x1b[3;1H\x1b[41m\x1b[2L\x1b[0m\x1b[10;1H\x1b[3M\x1b[24;1H\x1b[5L" +
             "\x1b[1;1H\x1b[30M"},
        {"a scroll region",
         clear + rows + "\x1b[5;10r" + "home" + "\x1b[10;1H" +
             "one\r\ntwo\r\nthree\r\n\x1b[45mfour\x1b[0m" + "\x1b[25;1H\nlast\n\n" +
             "\x1b[7;1H\x1b[2L\x1b[12;1H\x1b[L\x1b[5;1H\x1b[M\x1b[r\x1b[25;1H\r\nend"},
        {"text wrapping at the scroll region's end",
         clear + rows + "\x1b[3;6r\x1b[6;70H" + std::string(200, 'w') + "\x1b[r\x1b[8;1Hafter"},
        {"a scroll region the window holds no more of",
         clear + rows + "\x1b[20;99r\x1b[25;1H\nx\x1b[9;3r\x1b[9;1H\ny\x1b[0;0r\x1b[25;1H\nz"},
        {"no-wrap mode", clear + "\x1b[?7l" + x80 + "past\r\nnext\x1b[?7h\r\n" + y80 + "wraps"},
        {"no-wrap mode with a scroll region", clear + rows + "\x1b[4;5r\x1b[?7l\x1b[5;70H" +
                                                  std::string(30, 'n') + "\x1b[?7h\x1b[5;70H" +
                                                  std::string(30, 'w') + "\x1b[r"},
        {"the cursor and colours saved by ESC 7",
         clear + "\x1b[5;5H\x1b[1;33;44m\x1b" + "7\x1b[0m\x1b[10;10Hmoved\x1b" + "8saved\x1b[0m" +
             "\x1b[20;20H\x1b[31m\x1b" + "7\x1b[2Jcleared\x1b" + "8back"},
        {"the cursor saved by ESC [s",
         clear + "ab\x1b[s\x1b[10;10Hx\x1b[uy\x1b[5;5H\x1b[s\x1b[1;33mz\x1b[20;1H\x1b[uw"},
        {"erasing at a held wrap",
         clear + x80 + "\x1b[Knext\r\n" + x80 + "\x1b[1Kline\r\n" + x80 + "\x1b[Pdelete\r\n" + x80 +
             "\x1b[@insert\r\n" + x80 + "\x1b[31mcolour\x1b[0m\r\n" + x80 + "\x1b[Lline" + "\r\n" +
             x80 + "\x1b" + "7saved\r\n" + x80 + "\x1b[Ccolumn\r\n" + x80 + "\x1b[Ktab\t!"},
        {"reverse video",
         clear + "\x1b[1;5;7mbright\x1b[0m \x1b[7;31mred\x1b[27m plain \x1b[7m\x1b[44mblue" +
             "\x1b[K\x1b[0m\r\n\x1b[94;7mbright blue\x1b[22m\x1b[0m"},
        {"colours of the 256-colour palette", clear + palette + "\x1b[0m"},
        {"RGB colours", clear + rgb + "\x1b[0m\r\n\x1b[38;2;1;2m\x1b[31;38;5mred\x1b[0m"},
        {"colours written with colons", clear + "\x1b[38:5:196mred\x1b[38:2:0:0:255mblue\x1b[0m"},
        {"parameters after the 16th", clear + "\x1b[" + params + "1mplain\x1b[1;mreset"},
    };
}

TEST_F(ScreensTest, EachSequenceShowsOnTheLocalScreenAsOnTheCallersTerminal) {
    for (const Screen& screen : SequenceScreens()) {
        SetUp();
        StartDoor(true, Caller::kPort);
        door::DoorInfo.SetInt32(door::info::kSecondsAllowed, 3600);
        door::DoorStartTick = door::LastKeyTick = door::LastStatusTick = platform::BiosTicks();
        WriteFile("SCREEN.ANS", screen.bytes);
        ASSERT_EQ(ExitCode([] { door::DisplayFile("C:\\SCREEN.ANS", true); }), -1) << screen.name;
        const std::string sent = CallerBytes();
        EXPECT_EQ(spintest::Printable(sent), spintest::Printable(screen.bytes))
            << screen.name << ": the caller gets the file as it is";
        spintest::CallerScreen view;
        view.Feed(sent);
        for (int row = 1; row <= 25; ++row) {
            EXPECT_EQ(spintest::LocalRow(row), view.Row(row)) << screen.name << ", row " << row;
            for (int col = 1; col <= 80; ++col) {
                const int mask = view.Char(row, col) == ' ' ? 0x70 : 0xFF;
                EXPECT_EQ(spintest::LocalAttr(row, col) & mask, view.Attr(row, col) & mask)
                    << screen.name << ", " << row << "," << col;
            }
        }
        TearDown();
    }
}

TEST_F(ScreensTest, ScreensShapedLikeRealAdvertsReachBothKindsOfCallerWhole) {
    for (const Screen& screen : ShapedScreens()) ShowToBothCallers(screen);
}

TEST_F(ScreensTest, TheSampleBbssScreensReachBothKindsOfCallerWhole) {
    const std::vector<Screen> screens = ScreensIn(SourceTree() / "sample" / "BBS" / "TEXT1");
    ASSERT_FALSE(screens.empty());
    for (const Screen& screen : screens) ShowToBothCallers(screen);
}

TEST_F(ScreensTest, RealWorldScreensReachBothKindsOfCallerWhole) {
    const std::vector<Screen> screens = RealScreens();
    if (screens.empty()) GTEST_SKIP() << "no screens folder beside the source tree";
    for (const Screen& screen : screens) ShowToBothCallers(screen);
}

}  // namespace
