// What the host program tells the sysop on standard error once the door has ended: a COM
// port the door opened with no line behind it, a terminal too small for the local screen.
#include <gtest/gtest.h>

#include "tests/platform/host/lines/live_door.h"
#include "tools/support/bbs_tree.h"

namespace {

using namespace std::chrono_literals;

std::size_t Count(const std::string& haystack, const std::string& needle) {
    std::size_t n = 0;
    for (auto at = haystack.find(needle); at != std::string::npos;
         at = haystack.find(needle, at + 1))
        ++n;
    return n;
}

const std::string kNoCom2 = "PC_COM2 is not set: COM2 has no UART";

TEST(SysopNotes, APortWithoutItsSettingIsNamedBesideTheDoorsOwnMessage) {
    spintest::BbsTree tree;
    tree.info.SetFlag(door::info::kLocalMode, false);
    tree.config.SetByte(door::cfg::kComPort, 2);
    tree.Write();
    tree.AddScreen("LOFF.PCB", "bye\r\n");
    auto r = spintest::RunDoor(tree, "spinout", {"1", "C:\\BBS\\TEXT1\\", "1"},
                               {{"PC_COM1", "file:/dev/null"}});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.ScreenText().find("Failed to open port: 8906"), std::string::npos)
        << r.ScreenText();
    EXPECT_EQ(Count(r.err, kNoCom2), 1u) << r.err;
}

TEST(SysopNotes, NothingIsSaidWhenThePortsLineIsSetOrTheCallIsLocal) {
    for (bool local : {false, true}) {
        spintest::BbsTree tree;
        tree.info.SetFlag(door::info::kLocalMode, local);
        tree.Write();
        tree.AddScreen("LOFF.PCB", "bye\r\n");
        auto r = spintest::RunDoor(tree, "spinout", {"1", "C:\\BBS\\TEXT1\\", "1"},
                                   {{"PC_COM1", local ? "" : "file:/dev/null"}});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err.find("is not set"), std::string::npos)
            << (local ? "local: " : "remote: ") << r.err;
    }
}

TEST(SysopNotes, ATerminalSmallerThanTheScreenIsSaidOnce) {
    if (linetest::DoorProgram().empty()) GTEST_SKIP() << "spinout is not built";
    for (int rows : {20, 25}) {
        spintest::BbsTree tree;
        tree.AddScreen("LOFF.PCB", "bye\r\n");
        auto door =
            linetest::StartDoor(tree, "", {{"TERM", "xterm"}, {"PC_SCREEN", ""}}, true, {}, rows);
        EXPECT_EQ(door->Wait(20s), 0) << door->Errors();
        const std::string note =
            "the sysop's terminal is 80x20: the local screen (80x25) was cropped to it";
        EXPECT_EQ(Count(door->Errors(), note), rows == 20 ? 1u : 0u)
            << rows << " rows: " << door->Errors();
    }
}

}  // namespace
