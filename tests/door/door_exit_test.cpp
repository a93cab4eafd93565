// The exit step in-process on the emulated machine: the record written back differs from the
// one read only in the fields the door changed, a longer file ends at the record's length,
// and a write that fails part way leaves the old record whole. Also the start-up's reading
// of the graphics code.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "door/colorcode.h"
#include "door/startup.h"
#include "door/state.h"
#include "platform/host/board.h"
#include "platform/host/pc/config.h"
#include "platform/host/pc/dosfs.h"
#include "platform/host/pc/pc.h"
#include "platform/runtime.h"
#include "tools/support/bbs_tree.h"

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
        host::MachineConfig s;
        s.drives['C'] = tree.root.string();
        s.virtual_clock = true;
        s.ticks = start_ticks;
        host::SetUpPc(s);
        host::SetDosProgram("1 C:\\BBS\\TEXT1\\ 3", {"SYSTEM=C:\\BBS\\"});
        platform::RuntimeInit();  // the heap holds the old record while DoorExit writes
        ASSERT_EQ(RunInProgram([] { door::DoorInit(); }), -1);
    }
    void TearDown() override {
        host::SimulateDiskFull(std::nullopt);
        host::SimulateShortWrite(std::nullopt);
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
    for (int i = 0; i < 4; ++i)
        v |= static_cast<std::uint32_t>(static_cast<unsigned char>(rec[off + i])) << (8 * i);
    return static_cast<std::int32_t>(v);
}

// The bytes the door may change, from the documented layout (not door/records.h):
// SecondsAllowed and the eight flags the sysop keys and chat set.
bool DoorMayWrite(std::size_t offset) {
    if (offset >= 368 && offset < 372) return true;
    for (std::size_t flag : {737, 740, 754, 755, 756, 757, 758, 760})
        if (offset == flag) return true;
    return false;
}

// A record with no zero byte the door does not need: a door that writes back fields from a
// fresh zeroed record, or zeroes a span, shows up in every byte it loses.
void FillUnusedBytes(door::DoorInfoRecord& info) {
    door::DoorInfoRecord used = info;
    for (std::size_t i = 0; i < info.bytes.size(); ++i)
        info.bytes[i] = static_cast<std::uint8_t>(i * 37 % 251 + 1);
    // The start-up reads these: keep them as the tree has them (a local call, no capture).
    for (std::size_t i = 0; i < 31; ++i) info.bytes[i] = used.bytes[i];
    for (std::size_t off : {368, 369, 370, 371, 757, 765}) info.bytes[off] = used.bytes[off];
}

TEST_F(DoorExitTest, WritesTheSecondsLeftAndKeepsEveryOtherByte) {
    FillUnusedBytes(tree.info);
    Start();
    std::string before = Nmdoor();
    AdvanceSeconds(61);
    door::DoorInfo.SetSysopChatted(true);
    door::DoorInfo.FlagByte(754) = 0;
    ASSERT_EQ(RunInProgram([] { door::DoorExit(); }), -1);
    std::string after = Nmdoor();
    ASSERT_EQ(after.size(), 1453u);
    // 61 s are 1110 or 1111 ticks, which count as 60 or 61 whole seconds of 18.2 ticks.
    std::int32_t left = Int32At(after, 368);
    EXPECT_GE(left, 1800 - 61);
    EXPECT_LE(left, 1800 - 60);
    EXPECT_EQ(after[737], 1);
    EXPECT_EQ(after[754], 0);
    for (std::size_t i = 0; i < after.size(); ++i) {
        if (DoorMayWrite(i)) continue;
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
    tree.WriteFile(tree.NmdoorPath(), std::string(tree.info.bytes.begin(), tree.info.bytes.end()) +
                                          std::string(600, 'Z'));
    host::MachineConfig s;
    s.drives['C'] = tree.root.string();
    s.virtual_clock = true;
    host::SetUpPc(s);
    host::SetDosProgram("1 C:\\BBS\\TEXT1\\ 3", {"SYSTEM=C:\\BBS\\"});
    platform::RuntimeInit();
    ASSERT_EQ(RunInProgram([] { door::DoorInit(); }), -1);
    ASSERT_EQ(RunInProgram([] { door::DoorExit(); }), -1);
    EXPECT_EQ(Nmdoor().size(), 1453u);
}

// The write cut short after every count of bytes: the record holds all its old bytes, never
// a field of two values (after 369 or 370 bytes, a SecondsAllowed of 65636 going to 65436
// read 65692 or 130972), and the program ends with the disk write error.
TEST_F(DoorExitTest, AWriteCutShortAnywherePutsTheOldRecordBack) {
    FillUnusedBytes(tree.info);
    tree.info.SetInt32(door::info::kSecondsAllowed, 65636);
    Start();
    const std::string before = Nmdoor();
    AdvanceSeconds(200.1);
    // DoorExit stores the time left in the record in memory, so each run starts from the
    // value read; and a run the error ended kept its heap block, as the program it ended
    // would, so each starts with a fresh heap.
    for (std::uint64_t cut = 0; cut < 1453; ++cut) {
        door::DoorInfo.SetSecondsAllowed(65636);
        platform::HeapInit();
        host::SimulateShortWrite(cut);
        int code = RunInProgram([] { door::DoorExit(); });
        host::SimulateShortWrite(std::nullopt);
        host::CloseDosFiles();
        ASSERT_EQ(code, 101) << "cut after " << cut;
        ASSERT_EQ(Nmdoor(), before) << "cut after " << cut;
    }
    // Uncut, the write stores the new record (the runs above took some machine time).
    door::DoorInfo.SetSecondsAllowed(65636);
    ASSERT_EQ(RunInProgram([] { door::DoorExit(); }), -1);
    EXPECT_EQ(Int32At(Nmdoor(), 368), door::DoorInfo.SecondsAllowed());
    EXPECT_LE(door::DoorInfo.SecondsAllowed(), 65436);
}

// A full disk still lets the door rewrite the record it holds in place, whatever room is left.
TEST_F(DoorExitTest, AFullDiskStillTakesTheRecordInPlace) {
    FillUnusedBytes(tree.info);
    tree.info.SetInt32(door::info::kSecondsAllowed, 65636);
    Start();
    AdvanceSeconds(200.1);
    for (std::uint64_t room : {0, 369, 370}) {
        door::DoorInfo.SetSecondsAllowed(65636);
        host::SimulateDiskFull(room);
        ASSERT_EQ(RunInProgram([] { door::DoorExit(); }), -1) << "room " << room;
        host::CloseDosFiles();
        EXPECT_EQ(Int32At(Nmdoor(), 368), 65436);
        EXPECT_EQ(Nmdoor().size(), 1453u);
    }
}

// A record file missing at the end is made anew; when the write fails (cut short, or a
// full disk that has room for the name but not the bytes), no file is left behind, neither
// empty nor holding part of a record.
TEST_F(DoorExitTest, AFreshRecordThatCannotBeWrittenIsNotLeftBehind) {
    const struct {
        const char* what;
        void (*fail)();
    } cases[] = {
        {"cut short", [] { host::SimulateShortWrite(400); }},
        {"full disk", [] { host::SimulateDiskFull(0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Start();
        std::filesystem::remove(tree.root / tree.NmdoorPath());
        c.fail();
        EXPECT_EQ(RunInProgram([] { door::DoorExit(); }), 101);
        host::SimulateDiskFull(std::nullopt);
        host::SimulateShortWrite(std::nullopt);
        host::CloseDosFiles();
        EXPECT_FALSE(tree.Exists(tree.NmdoorPath()));
    }
    // With room, the fresh record is written whole.
    Start();
    std::filesystem::remove(tree.root / tree.NmdoorPath());
    ASSERT_EQ(RunInProgram([] { door::DoorExit(); }), -1);
    EXPECT_EQ(Nmdoor().size(), 1453u);
}

// The capture file's last buffered bytes cannot go to a full disk: the record is still
// written with the time left, and the exit step ends as it would have.
TEST_F(DoorExitTest, AFullDiskWithCaptureOnStillWritesTheRecord) {
    tree.info.SetFlag(door::info::kCaptureOn, true);
    Start();
    platform::WriteText(door::CaptureFile, "still in the capture buffer");
    AdvanceSeconds(100.1);
    host::SimulateDiskFull(0);
    EXPECT_EQ(RunInProgram([] { door::DoorExit(); }), -1);
    host::SimulateDiskFull(std::nullopt);
    host::CloseDosFiles();
    EXPECT_EQ(Int32At(Nmdoor(), door::info::kSecondsAllowed), 1700);
    EXPECT_EQ(door::CaptureFile.mode, platform::TextMode::kClosed);
}

// A capture that fills the disk mid-visit is switched off, and the door's output goes on;
// the record is written at the end, which the capture's failure does not touch.
TEST_F(DoorExitTest, ACaptureThatCannotBeWrittenIsSwitchedOffAndTheVisitGoesOn) {
    tree.info.SetFlag(door::info::kCaptureOn, true);
    Start();
    host::SimulateDiskFull(300);
    ASSERT_EQ(RunInProgram([] {
                  for (int i = 0; i < 100; ++i)
                      door::WriteColor(platform::Text("A line for the capture\r\n"));
              }),
              -1);
    EXPECT_FALSE(door::DoorInfo.CaptureOn());
    EXPECT_EQ(door::CaptureFile.mode, platform::TextMode::kClosed);
    EXPECT_EQ(RunInProgram([] { door::DoorExit(); }), -1);
    host::SimulateDiskFull(std::nullopt);
    host::CloseDosFiles();
    EXPECT_EQ(Nmdoor().size(), 1453u);
    EXPECT_EQ(Nmdoor()[door::info::kCaptureOn], 0);
}

TEST_F(DoorExitTest, StartupTakesAnsiOnlyFromAThreeLetterGraphicsCode) {
    struct Case {
        std::uint8_t length;
        const char* letters;
        const char* mode;
    };
    for (const Case& c : {Case{3, "ANS", "ANS"}, Case{4, "ANSI", "ASC"}, Case{5, "ANSxx", "ASC"}}) {
        tree.info.bytes[761] = c.length;
        for (std::size_t i = 0; c.letters[i] != 0; ++i)
            tree.info.bytes[762 + i] = static_cast<std::uint8_t>(c.letters[i]);
        Start();
        EXPECT_STREQ(door::GraphicsMode, c.mode) << "length byte " << int{c.length};
        host::CloseDosFiles();
    }
}

}  // namespace
