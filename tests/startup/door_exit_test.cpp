// The exit step in-process on the emulated machine: the record written back differs from the
// one read only in the fields the door changed, a longer file ends at the record's length,
// and a write that fails midway leaves the record file whole.
#include <gtest/gtest.h>

#include <string>

#include "door/startup.h"
#include "door/state.h"
#include "platform/host/dosfs.h"
#include "platform/host/pc.h"
#include "platform/host/settings.h"
#include "platform/runtime.h"
#include "tests/support/bbs_tree.h"

namespace {

using spintest::BbsTree;

// Runs fn as the program would, returning the exit code when it ends the program, -1 when
// it returns.
template <class F>
int RunInProgram(F fn) {
    try {
        fn();
    } catch (const host::ProgramEnd& end) {
        return end.exit_code;
    }
    return -1;
}

class DoorExitTest : public ::testing::Test {
protected:
    void Start(std::uint32_t start_ticks = 100000) {
        tree.Write();
        host::Settings s;
        s.drives['C'] = tree.root.string();
        s.virtual_clock = true;
        s.ticks = start_ticks;
        host::SetUpPc(s);
        host::SetDosProgram("1 C:\\BBS\\TEXT1\\ 3", {"SYSTEM=C:\\BBS\\"});
        platform::ConsoleInit();
        ASSERT_EQ(RunInProgram([] { door::DoorInit(); }), -1);
    }
    void TearDown() override {
        host::SimulateDiskFull(std::nullopt);
        host::CloseDosFiles();
    }
    void AdvanceSeconds(double seconds) {
        host::ThePc().Advance(static_cast<host::Nanos>(seconds * 1e9));
    }
    std::string Nmdoor() { return tree.ReadFile(tree.NmdoorPath()); }

    BbsTree tree;
};

std::int32_t Int32At(const std::string& rec, std::size_t off) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(rec[off + i])) << (8 * i);
    return static_cast<std::int32_t>(v);
}

TEST_F(DoorExitTest, WritesTheSecondsLeftAndKeepsEveryOtherByte) {
    Start();
    std::string before = Nmdoor();
    AdvanceSeconds(61);
    ASSERT_EQ(RunInProgram([] { door::DoorExit(); }), -1);
    std::string after = Nmdoor();
    ASSERT_EQ(after.size(), 1453u);
    // 61 s are 1110 or 1111 ticks, which count as 60 or 61 whole seconds of 18.2 ticks.
    std::int32_t left = Int32At(after, door::info::kSecondsAllowed);
    EXPECT_GE(left, 1800 - 61);
    EXPECT_LE(left, 1800 - 60);
    for (std::size_t i = 0; i < after.size(); ++i) {
        if (i >= door::info::kSecondsAllowed && i < door::info::kSecondsAllowed + 4) continue;
        ASSERT_EQ(after[i], before[i]) << "byte " << i;
    }
}

TEST_F(DoorExitTest, TimeUsedUpIsWrittenBackAsZeroOrLess) {
    tree.info.SetInt32(door::info::kSecondsAllowed, 30);
    Start();
    AdvanceSeconds(45);
    ASSERT_EQ(RunInProgram([] { door::DoorExit(); }), -1);
    EXPECT_LE(Int32At(Nmdoor(), door::info::kSecondsAllowed), -14);
}

TEST_F(DoorExitTest, CallClockKeepsCountingAcrossMidnight) {
    // Ten seconds before the count restarts at 0.
    Start(platform::kTicksPerDay - 182);
    AdvanceSeconds(70);
    ASSERT_EQ(RunInProgram([] { door::DoorExit(); }), -1);
    std::int32_t left = Int32At(Nmdoor(), door::info::kSecondsAllowed);
    EXPECT_GE(left, 1800 - 71);
    EXPECT_LE(left, 1800 - 69);
}

TEST_F(DoorExitTest, LongerFileEndsExactlyAtTheRecord) {
    tree.Write();
    tree.WriteFile(tree.NmdoorPath(),
                   std::string(tree.info.bytes.begin(), tree.info.bytes.end()) + std::string(600, 'Z'));
    host::Settings s;
    s.drives['C'] = tree.root.string();
    s.virtual_clock = true;
    host::SetUpPc(s);
    host::SetDosProgram("1 C:\\BBS\\TEXT1\\ 3", {"SYSTEM=C:\\BBS\\"});
    platform::ConsoleInit();
    ASSERT_EQ(RunInProgram([] { door::DoorInit(); }), -1);
    ASSERT_EQ(RunInProgram([] { door::DoorExit(); }), -1);
    EXPECT_EQ(Nmdoor().size(), 1453u);
}

TEST_F(DoorExitTest, WriteFailingMidwayEndsWithItsErrorAndLeavesTheFileWhole) {
    Start();
    std::string before = Nmdoor();
    AdvanceSeconds(5);
    host::SimulateDiskFull(400);
    int code = RunInProgram([] { door::DoorExit(); });
    host::SimulateDiskFull(std::nullopt);
    EXPECT_EQ(code, 101);  // disk write error
    std::string after = Nmdoor();
    ASSERT_EQ(after.size(), 1453u);  // never empty, never cut
    EXPECT_EQ(after.substr(400), before.substr(400));
}

}  // namespace
