// The built door as a process: the sysop's Alt-X and a caller hanging up while a screen
// waits at its pause prompt both end the door through its exit step, with the record
// written back.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "door/records.h"
#include "tools/support/bbs_tree.h"

namespace {

using spintest::BbsTree;
using spintest::RunDoor;

door::DoorInfoRecord Record(const BbsTree& tree) {
    door::DoorInfoRecord rec;
    std::string bytes = tree.ReadFile(tree.NmdoorPath());
    EXPECT_EQ(bytes.size(), door::info::kSize);
    for (std::size_t i = 0; i < bytes.size() && i < rec.bytes.size(); ++i)
        rec.bytes[i] = static_cast<std::uint8_t>(bytes[i]);
    return rec;
}

// The only screen of a set of one (drawn number 0, so no number in its name); its second
// line holds a Ctrl-A: the door shows the first line, then waits at the pause prompt.
void PausingScreen(const BbsTree& tree) {
    tree.AddScreen("LOFF.PCB",
                   "@X0EBefore the pause\r\n\x01"
                   "After the pause\r\n");
}

TEST(DoorRun, AltXAtThePausePromptEndsTheDoorWithTheRecord) {
    BbsTree tree;
    tree.Write();
    PausingScreen(tree);
    auto r = RunDoor(tree, "spinout", {"1", "C:\\BBS\\TEXT1\\", "1"},
                     {{"PC_KEYS", "wait:2 alt-s wait:20 alt-x"}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::string screen = r.ScreenText();
    EXPECT_NE(screen.find("Before the pause"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("After the pause"), std::string::npos) << screen;
    door::DoorInfoRecord rec = Record(tree);
    EXPECT_TRUE(rec.FlagS());
    EXPECT_FALSE(rec.CarrierLost());
    EXPECT_NEAR(rec.SecondsAllowed(), 1800 - 22, 1);
}

// The caller's port on the UART, and on a FOSSIL over a line that has no UART.
struct PortDriver {
    const char* name;
    std::map<std::string, std::string> settings;
};
void PrintTo(const PortDriver& driver, std::ostream* os) { *os << driver.name; }
class RemoteDoorRun : public ::testing::TestWithParam<PortDriver> {};
const PortDriver kDrivers[] = {{"uart", {}},
                               {"fossil", {{"PC_FOSSIL", "1"}, {"PC_COM1_UART", "none"}}}};
INSTANTIATE_TEST_SUITE_P(Drivers, RemoteDoorRun, ::testing::ValuesIn(kDrivers),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(RemoteDoorRun, CallerHangingUpAtThePausePromptSetsCarrierLost) {
    BbsTree tree;
    tree.info.SetFlag(door::info::kLocalMode, false);
    tree.Write();
    PausingScreen(tree);
    std::string line = (tree.root / "caller.out").string();
    std::map<std::string, std::string> env = GetParam().settings;
    env["PC_COM1"] = "file:" + line;
    env["PC_COM1_INPUT"] = "wait:30 hangup";
    auto r = RunDoor(tree, "spinout", {"1", "C:\\BBS\\TEXT1\\", "1"}, env);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::string sent = tree.ReadFile("caller.out");
    EXPECT_NE(sent.find("Before the pause"), std::string::npos);
    EXPECT_EQ(sent.find("After the pause"), std::string::npos);
    door::DoorInfoRecord rec = Record(tree);
    EXPECT_TRUE(rec.CarrierLost());
    EXPECT_NEAR(rec.SecondsAllowed(), 1800 - 30, 1);
}

// A caller who hangs up while a screen goes out at 2400 bit/s: one longer than the transmit
// buffer (90 s of line time), and one that fits in it but is still draining when the picker
// ends. The door ends at once through its exit step, with the record written: its time
// left shows the door ran on for less than a second after the drop.
TEST_P(RemoteDoorRun, CallerHangingUpMidScreenEndsTheDoorAtOnce) {
    const struct {
        const char* what;
        int lines;
        double hangup;
    } cases[] = {{"a 22 KB screen", 350, 3.5}, {"a screen still draining", 14, 1.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BbsTree tree;
        tree.info.SetFlag(door::info::kLocalMode, false);
        tree.info.SetInt32(door::info::kBaudRate, 2400);
        tree.Write();
        std::string screen;
        for (int i = 1; i <= c.lines; ++i)
            screen += "Line " + std::to_string(i) + " of a long screen, 0123456789 0123456789\r\n";
        tree.AddScreen("LOFF.ASC", screen);
        std::map<std::string, std::string> env = GetParam().settings;
        env["PC_COM1"] = "file:" + (tree.root / "caller.out").string();
        env["PC_COM1_INPUT"] = "wait:" + std::to_string(c.hangup) + " hangup";
        auto r = RunDoor(tree, "spinout", {"1", "C:\\BBS\\TEXT1\\", "1"}, env);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_LT(tree.ReadFile("caller.out").size(), screen.size());
        door::DoorInfoRecord rec = Record(tree);
        EXPECT_TRUE(rec.CarrierLost());
        // Whole seconds: an end within a second of the drop at 3.5 s leaves 1797 or 1796.
        EXPECT_GE(rec.SecondsAllowed(), 1800 - static_cast<int>(c.hangup + 1));
    }
}

// The sysop's Alt-X during a screen without a prompt is carried out when the screen is
// done: the door ends through its exit step, with the record written.
TEST(DoorRun, AltXDuringAScreenEndsTheDoorWithTheRecord) {
    BbsTree tree;
    tree.Write();
    std::string screen;
    for (int i = 1; i <= 40; ++i) screen += "Line " + std::to_string(i) + "\r\n";
    tree.AddScreen("LOFF.ASC", screen);
    auto r = RunDoor(tree, "spinout", {"1", "C:\\BBS\\TEXT1\\", "1"}, {{"PC_KEYS", "alt-s alt-x"}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.ScreenText().find("Line 40"), std::string::npos) << r.ScreenText();
    door::DoorInfoRecord rec = Record(tree);
    EXPECT_TRUE(rec.FlagS());
    EXPECT_FALSE(rec.CarrierLost());
}

// A modem that holds the door's output for good (CTS low from early on) in the middle of
// a screen far larger than the transmit buffer: the door still gets to its pause prompt,
// where the carrier watch and the time limit end the call as on a free line.
TEST(DoorRun, ACtsStuckLowStillLetsTheCarrierAndTheTimeLimitEndTheCall) {
    struct Case {
        const char* what;
        const char* caller;
        std::int32_t seconds_allowed;
        bool carrier_lost;
        std::int32_t seconds_after;
    };
    const Case cases[] = {
        {"the caller hangs up", "wait:0.05 cts-low wait:30 hangup", 1800, true, 1800 - 30},
        {"the caller's time runs out", "wait:0.05 cts-low", 40, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BbsTree tree;
        tree.info.SetFlag(door::info::kLocalMode, false);
        tree.info.SetSecondsAllowed(c.seconds_allowed);
        tree.Write();
        std::string screen;
        for (int row = 0; row < 400; ++row)
            screen += "@X0ESome line of a long screen, row " + std::to_string(row) + "\r\n";
        tree.AddScreen("LOFF.PCB", screen +
                                       "\x01"
                                       "After the pause\r\n");
        std::string line = (tree.root / "caller.out").string();
        auto r = RunDoor(tree, "spinout", {"1", "C:\\BBS\\TEXT1\\", "1"},
                         {{"PC_COM1", "file:" + line}, {"PC_COM1_INPUT", c.caller}});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        std::string sent = tree.ReadFile("caller.out");
        EXPECT_EQ(sent.find("row 399"), std::string::npos) << "nothing went out while held";
        door::DoorInfoRecord rec = Record(tree);
        EXPECT_EQ(rec.CarrierLost(), c.carrier_lost);
        EXPECT_NEAR(rec.SecondsAllowed(), c.seconds_after, 1);
    }
}

TEST(DoorRun, ScreenShownToTheEndLeavesTheRecordAlone) {
    BbsTree tree;
    tree.Write();
    PausingScreen(tree);
    std::string before = tree.ReadFile(tree.NmdoorPath());
    auto r = RunDoor(tree, "spinout", {"1", "C:\\BBS\\TEXT1\\", "1"},
                     {{"PC_KEYS", "wait:1 alt-s wait:1 enter"}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.ScreenText().find("After the pause"), std::string::npos);
    EXPECT_EQ(tree.ReadFile(tree.NmdoorPath()), before);  // no exit step on the normal end
}

}  // namespace
