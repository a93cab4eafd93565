// The door programs as processes on a scratch BBS tree: the usage screen, every start-up
// failure, short records, the picker's console lines and the records left as they were.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tools/support/bbs_tree.h"
#include "tools/support/dos_paths.h"

namespace {

using spintest::BbsTree;
using spintest::RunDoor;

const std::string kBlock = "\u25A0";  // the 0FEh block as CP437 shows it
const std::string kText1 = "C:\\BBS\\TEXT1\\";

bool Contains(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

int RowOf(const spintest::RunResult& r, const std::string& text) {
    for (std::size_t i = 0; i < r.screen.size(); ++i)
        if (r.screen[i].rfind(text, 0) == 0) return static_cast<int>(i) + 1;
    return 0;
}

struct Program {
    const char* name;
    const char* prefix;
};
const Program kPrograms[] = {
    {"spinout", "SPINOUT"}, {"spinhello", "SPINHELLO"}, {"spingate", "SPINGATE"}};

TEST(UsageScreen, MissingArgumentsShowItInColourAndTouchNothing) {
    for (const Program& p : kPrograms) {
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{}, {"1"}, {"1", kText1}}) {
            BbsTree tree;  // no records at all: the usage check comes before any file
            auto r = RunDoor(tree, p.name, args);
            SCOPED_TRACE(std::string(p.name) + " with " + std::to_string(args.size()) +
                         " arguments");
            EXPECT_EQ(r.exit_code, 0) << r.err;
            std::string usage =
                std::string("Usage  : ") + p.prefix + " <node> <full path to textdir> <howmany>";
            std::string example = std::string("Example: ") + p.prefix + " 1 C:\\BBS\\TEXT1\\ 10";
            int usage_row = RowOf(r, usage);
            ASSERT_GT(usage_row, 0) << r.ScreenText();
            EXPECT_EQ(RowOf(r, example), usage_row + 1);
            EXPECT_EQ(r.Attr(usage_row, 1), 0x05);  // magenta on black
            EXPECT_EQ(r.Attr(1, 1), 0x02);          // the logo in green on black
            int rule_row = RowOf(r, "+" + std::string(77, '-') + "+");
            EXPECT_EQ(rule_row, usage_row - 1);
            EXPECT_FALSE(Contains(r.ScreenText(), "File Not Found"));
        }
    }
}

struct FailureCase {
    const char* what;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    void (*setup)(BbsTree&);
    std::vector<std::string> lines;  // the message's lines, in order under the banner
};

void NoSetup(BbsTree&) {}
void NoNmdoor(BbsTree& t) { std::filesystem::remove(t.root / t.NmdoorPath()); }
void NoConfig(BbsTree& t) { std::filesystem::remove(t.root / "BBS/CONFIG.1"); }
void BadComPort(BbsTree& t) {
    t.config.SetByte(door::cfg::kComPort, 9);
    t.info.SetFlag(door::info::kLocalMode, false);
    t.Write();
}

TEST(StartupFailures, EachShowsItsMessageUnderTheBannerAndEndsWithZero) {
    const std::string invalid = kBlock + " Invalid Node Number!";
    const FailureCase cases[] = {
        {"node 0", {"0", kText1, "3"}, {}, NoSetup, {invalid}},
        {"node 256", {"256", kText1, "3"}, {}, NoSetup, {invalid}},
        {"node -1", {"-1", kText1, "3"}, {}, NoSetup, {invalid}},
        {"node 1x", {"1x", kText1, "3"}, {}, NoSetup, {invalid}},
        {"node abc", {"abc", kText1, "3"}, {}, NoSetup, {invalid}},
        {"SYSTEM unset",
         {"1", kText1, "3"},
         {{"SYSTEM", ""}},
         NoSetup,
         {kBlock + " You Must have enviroment SYSTEM set to point to your bbs path!",
          kBlock + " Example: SET SYSTEM=C:\\BBS\\"}},
        {"no CONFIG, SYSTEM without backslash",
         {"1", kText1, "3"},
         {{"SYSTEM", "C:\\BBS"}},
         NoConfig,
         {kBlock + " File Not Found: C:\\BBS\\CONFIG.1"}},
        {"no CONFIG, path shown upper-cased",
         {"7", kText1, "3"},
         {{"SYSTEM", "c:\\bbs\\"}},
         NoSetup,
         {kBlock + " File Not Found: C:\\BBS\\CONFIG.7"}},
        {"no NMDOOR",
         {"1", kText1, "3"},
         {},
         NoNmdoor,
         {kBlock + " File Not Found: C:\\BBS\\NODE1\\NMDOOR.1"}},
        {"COM port outside 1..8",
         {"1", kText1, "3"},
         {},
         BadComPort,
         {kBlock + " Invalid Com Port: 9 (must be 1 to 8)"}},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.what);
        BbsTree tree;
        tree.Write();
        c.setup(tree);
        auto r = RunDoor(tree, "spinout", c.args, c.env);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        ASSERT_GE(r.screen.size(), 3u + c.lines.size()) << r.err;
        EXPECT_TRUE(Contains(r.screen[0], "Spin Door Library")) << r.ScreenText();
        EXPECT_EQ(r.screen[1].substr(0, 76), std::string(75, '-') + " ");
        for (std::size_t i = 0; i < c.lines.size(); ++i)
            EXPECT_EQ(r.screen[2 + i].rfind(c.lines[i], 0), 0u) << r.ScreenText();
        // The picker's main steps never ran.
        EXPECT_EQ(RowOf(r, "33"), 0);
    }
}

TEST(StartupFailures, ShortRecordsEndWithReadPastEnd) {
    for (const char* which : {"config", "door"}) {
        SCOPED_TRACE(which);
        BbsTree tree;
        tree.Write();
        if (std::string(which) == "config") {
            tree.WriteFile("BBS/CONFIG.1",
                           std::string(tree.config.bytes.begin(), tree.config.bytes.end() - 1));
        } else {
            tree.WriteFile(tree.NmdoorPath(),
                           std::string(tree.info.bytes.begin(), tree.info.bytes.end() - 1));
        }
        auto r = RunDoor(tree, "spinout", {"1", kText1, "3"});
        EXPECT_EQ(r.exit_code, 100) << r.ScreenText() << r.err;
    }
}

struct HowManyCase {
    const char* arg;
    const char* first_line;
    int max_pick;  // the drawn number is 0..max_pick
};

TEST(NormalEnd, ConsoleLinesForHowManyAndRecordsUntouched) {
    const HowManyCase cases[] = {
        {"10", "1010", 9},     {"1", "11", 0},       {"0", "00", 0},
        {"abc", "0abc", 0},    {"$10", "16$10", 15}, {"65536", "6553665536", 0},
        {"-1", "-1-1", 65534},
    };
    for (const HowManyCase& c : cases) {
        SCOPED_TRACE(c.arg);
        BbsTree tree;
        tree.Write();
        std::string before = tree.ReadFile(tree.NmdoorPath());
        auto r = RunDoor(tree, "spinout", {"1", kText1, c.arg});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        int row = RowOf(r, std::string(c.first_line) + " ");
        if (row == 0) row = RowOf(r, c.first_line);
        ASSERT_GT(row, 0) << r.ScreenText();
        ASSERT_LT(row, 25);
        int pick = std::stoi(r.screen[row]);
        EXPECT_GE(pick, 0);
        EXPECT_LE(pick, c.max_pick);
        EXPECT_EQ(tree.ReadFile(tree.NmdoorPath()), before);  // byte for byte
    }
}

// The screen shown is the one drawn, under each program's own prefix: at tick 1006 the
// draw from 10 is 9, so showing screen k+1 (or 0) for a draw of k shows here.
TEST(NormalEnd, EachProgramShowsTheScreenDrawnUnderItsPrefix) {
    const struct {
        const char* program;
        const char* prefix;
    } cases[] = {{"spinout", "LOFF"}, {"spinhello", "WEL"}, {"spingate", "LIN"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        BbsTree tree;
        tree.Write();
        for (const char* prefix : {"LOFF", "WEL", "LIN"}) {
            for (const char* n : {"", "8", "9", "10"}) {
                tree.AddScreen(std::string(prefix) + n + ".ASC",
                               std::string("screen ") + prefix + (*n ? n : "0") + "\r\n");
            }
        }
        auto r = RunDoor(tree, c.program, {"1", kText1, "10"}, {{"PC_TICKS", "1006"}});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_GT(RowOf(r, "9"), RowOf(r, "1010")) << r.ScreenText();
        const std::string text = r.ScreenText();
        const std::size_t at = text.find(std::string("screen ") + c.prefix + "9\n");
        EXPECT_NE(at, std::string::npos) << text;
        EXPECT_EQ(text.find("screen "), at) << "one screen only: " << text;
        EXPECT_EQ(text.find("screen ", at + 1), std::string::npos) << "one screen only: " << text;
    }
}

TEST(NormalEnd, NodeTwoFiftyFiveFindsItsRecords) {
    BbsTree tree;
    tree.Write(255);
    auto r = RunDoor(tree, "spinout", {"255", kText1, "10"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_GT(RowOf(r, "1010"), 0) << r.ScreenText();
}

TEST(NormalEnd, ConsoleLinesStartBelowTheStatusPanelWhenItIsOn) {
    for (bool status_on : {false, true}) {
        SCOPED_TRACE(status_on ? "status line on" : "status line off");
        BbsTree tree;
        tree.info.SetFlag(door::info::kStatusLineOn, status_on);
        tree.Write();
        auto r = RunDoor(tree, "spinout", {"1", kText1, "10"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        // The cursor starts on row 1: with the panel the window begins at row 3; without
        // it start-up's line end leaves the cursor on row 2.
        EXPECT_EQ(RowOf(r, "1010"), status_on ? 3 : 2) << r.ScreenText();
    }
}

TEST(Capture, ExistingFileIsCutAtItsEndMarkAndAMissingOneCreated) {
    {
        BbsTree tree;
        tree.info.SetFlag(door::info::kCaptureOn, true);
        tree.Write();
        std::string old = "earlier call\r\n" + std::string(200, 'x') + "\r\nlast line\r\n";
        tree.WriteFile("BBS/NODE1/NMCAP1.CAP", old + "\x1A" + "junk after the mark");
        auto r = RunDoor(tree, "spinout", {"1", kText1, "10"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        std::string now = tree.ReadFile("BBS/NODE1/NMCAP1.CAP");
        EXPECT_EQ(now.substr(0, old.size()), old);
        EXPECT_EQ(now.find('\x1A'), std::string::npos);
        EXPECT_EQ(now.find("junk"), std::string::npos);
    }
    {
        BbsTree tree;
        tree.info.SetFlag(door::info::kCaptureOn, true);
        tree.Write();
        auto r = RunDoor(tree, "spinout", {"1", kText1, "10"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(tree.Exists("BBS/NODE1/NMCAP1.CAP"));
    }
}

// The capture file holds what the caller got, byte for byte (a backspace, which goes out as
// 8, 32, 8, is one byte in it), on every way the door ends: the picker's end, the exit step
// at a prompt, a carrier loss; and a new file with less than the file's 128-byte buffer.
TEST(Capture, TheFileHoldsWhatTheCallerGotAtEveryEnd) {
    std::ifstream sample(std::string(SPIN_SOURCE_DIR) + "/sample/BBS/TEXT1/LOFF.PCB",
                         std::ios::binary);
    const std::string sample_screen((std::istreambuf_iterator<char>(sample)),
                                    std::istreambuf_iterator<char>());
    ASSERT_EQ(sample_screen.size(), 853u);
    const std::string pausing =
        "@X0EBefore the pause\r\n\x01"
        "After the pause\r\n";
    const struct {
        const char* what;
        std::string screen;
        const char* keys;
        const char* caller;
    } cases[] = {
        {"the picker's end, the sample's colour screen", sample_screen, "", ""},
        {"the picker's end, a 6-byte screen", "Bye!\r\n", "", ""},
        {"Space at the Pause prompt (its erasure)", pausing, "wait:2 space", ""},
        {"Alt-X at the Pause prompt", pausing, "wait:2 alt-x", ""},
        {"the caller hanging up at the Pause prompt", pausing, "", "wait:2 hangup"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BbsTree tree;
        tree.info.SetFlag(door::info::kCaptureOn, true);
        tree.info.SetFlag(door::info::kLocalMode, false);
        tree.Write();
        tree.AddScreen("LOFF.PCB", c.screen);
        auto r = RunDoor(tree, "spinout", {"1", kText1, "1"},
                         {{"PC_COM1", "file:" + (tree.root / "caller.out").string()},
                          {"PC_COM1_INPUT", c.caller},
                          {"PC_KEYS", c.keys}});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        std::string captured;
        for (char ch : tree.ReadFile("BBS/NODE1/NMCAP1.CAP"))
            captured += ch == '\b' ? std::string("\b \b") : std::string(1, ch);
        const std::string got = tree.ReadFile("caller.out");
        EXPECT_FALSE(got.empty());
        EXPECT_EQ(captured, got);
    }
}

// SPINCD names the line that tells the caller is there; the host's file: line is then a
// line without a carrier wire (DCD never up, the hang-up drops DSR), as under DOSBox's
// null-modem cable. The caller hangs up at the Pause prompt, or answers it.
TEST(CarrierLine, TheFileLineFollowsSpincd) {
    const struct {
        const char* spincd;
        const char* caller;
        bool carrier_lost;
        bool screen_done;  // the text after the prompt went out: the door ran to its end
    } cases[] = {
        {"", "wait:2 hangup", true, false},
        {"DSR", "wait:2 hangup", true, false},
        {"DSR", "wait:2 space", false, true},
        // No hang-up signal: the Pause prompt waits for the idle limit.
        {"NONE", "wait:2 hangup", false, false},
        {"NONE", "wait:2 space", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("SPINCD=") + c.spincd + ", caller " + c.caller);
        BbsTree tree;
        tree.info.SetFlag(door::info::kLocalMode, false);
        tree.Write();
        tree.AddScreen("LOFF.PCB",
                       "Before the pause\r\n\x01"
                       "After the pause\r\n");
        std::map<std::string, std::string> env = {
            {"PC_COM1", "file:" + (tree.root / "caller.out").string()},
            {"PC_COM1_INPUT", c.caller}};
        if (*c.spincd) env["SPINCD"] = c.spincd;
        auto r = RunDoor(tree, "spinout", {"1", kText1, "1"}, env);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        const std::string record = tree.ReadFile("BBS/NODE1/NMDOOR.1");
        ASSERT_GT(record.size(), door::info::kCarrierLost);
        EXPECT_EQ(record[door::info::kCarrierLost] != 0, c.carrier_lost);
        EXPECT_EQ(Contains(tree.ReadFile("caller.out"), "After the pause"), c.screen_done);
    }
}

// A capture folder that is not there leaves capture off; the door runs to its end.
TEST(Capture, MissingCaptureFolderSwitchesCaptureOff) {
    BbsTree tree;
    tree.info.SetFlag(door::info::kCaptureOn, true);
    tree.config.SetString(door::cfg::kCaptureDir, door::cfg::kCaptureDirRoom, "C:\\NOSUCH");
    tree.Write();
    auto r = RunDoor(tree, "spinout", {"1", kText1, "10"});
    EXPECT_EQ(r.exit_code, 0) << r.ScreenText();
    EXPECT_TRUE(Contains(r.err, "could not be opened (path not found, DOS error 3)")) << r.err;
}

// ---- paths too long to open --------------------------------------------------------------

// A folder of the BBS tree whose DOS path is "C:" + folders: the host folder to write into.
std::string HostFolder(const std::string& folders) {
    std::string host = folders.substr(1);
    for (char& c : host)
        if (c == '\\') c = '/';
    return host;
}

// Node 12's door record at a path of 80 characters: cut to 79 it would be node 1's record,
// whose caller the door would show and whose file it would rewrite. With the folder one
// character shorter, node 1's path of 79 characters works.
TEST(LongPaths, ADoorRecordPathOf80CharactersIsNotFound) {
    const std::string folders = spintest::DosFoldersOfLength(80 - 2 - 10);
    for (int node : {1, 12}) {
        SCOPED_TRACE("node " + std::to_string(node));
        BbsTree tree;
        tree.config.SetString(door::cfg::kDoorFileDir, door::cfg::kDoorFileDirRoom, "C:" + folders);
        const std::string info(tree.info.bytes.begin(), tree.info.bytes.end());
        tree.WriteFile("BBS/CONFIG." + std::to_string(node),
                       std::string(tree.config.bytes.begin(), tree.config.bytes.end()));
        tree.WriteFile(HostFolder(folders) + "/NMDOOR.1", info);
        if (node == 12) tree.WriteFile(HostFolder(folders) + "/NMDOOR.12", info);
        auto r =
            RunDoor(tree, "spinout", {std::to_string(node), kText1, "1"}, {{"PC_KEYS", "alt-x"}});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        const std::string path = "C:" + folders + "\\NMDOOR." + std::to_string(node);
        if (node == 12) {
            ASSERT_EQ(path.size(), 80u);
            EXPECT_TRUE(Contains(r.ScreenText(), "File Not Found: C:\\")) << r.ScreenText();
            EXPECT_EQ(tree.ReadFile(HostFolder(folders) + "/NMDOOR.1"), info)
                << "node 1's record rewritten";
        } else {
            ASSERT_EQ(path.size(), 79u);
            EXPECT_FALSE(Contains(r.ScreenText(), "File Not Found")) << r.ScreenText();
        }
    }
}

// A screen whose path is 80 characters is not there: LOFF.PCB is refused, and LOFF.PC,
// which its first 79 characters name, is never opened in its place.
TEST(LongPaths, AScreenPathOf80CharactersIsNotShown) {
    BbsTree tree;
    tree.Write();
    const std::string folders = spintest::DosFoldersOfLength(80 - 2 - 1 - 8);
    const std::string text_dir = "C:" + folders + "\\";
    tree.WriteFile(HostFolder(folders) + "/LOFF.PC", "the wrong screen\r\n");
    tree.WriteFile(HostFolder(folders) + "/LOFF.PCB", "the screen asked for\r\n");
    auto r = RunDoor(tree, "spinout", {"1", text_dir, "1"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(Contains(r.ScreenText(), "the wrong screen")) << r.ScreenText();
}

// A capture file whose path is 80 characters is refused at start-up (path not found),
// not made under a cut name: capture is off, and the door runs to its end.
TEST(LongPaths, ACapturePathOf80CharactersIsRefused) {
    BbsTree tree;
    const std::string folders = spintest::DosFoldersOfLength(80 - 2 - 11);
    tree.config.SetString(door::cfg::kCaptureDir, door::cfg::kCaptureDirRoom, "C:" + folders);
    tree.info.SetFlag(door::info::kCaptureOn, true);
    tree.Write();
    tree.WriteFile(HostFolder(folders) + "/KEEP", "");
    auto r = RunDoor(tree, "spinout", {"1", kText1, "1"});
    EXPECT_EQ(r.exit_code, 0) << r.ScreenText();
    EXPECT_TRUE(Contains(r.err, "could not be opened (path not found, DOS error 3)")) << r.err;
    EXPECT_FALSE(tree.Exists(HostFolder(folders) + "/NMCAP1.CA"));
    EXPECT_FALSE(tree.Exists(HostFolder(folders) + "/NMCAP1.CAP"));
}

}  // namespace
