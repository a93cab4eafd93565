// Record files: whole blocks or the program ends with the DOS error, 100 or 101.
#include "fixture.h"

namespace {

using namespace platform;

class RecordFileTest : public rttest::MachineTest {};

TEST_F(RecordFileTest, ReadsAndRewritesWholeRecords) {
    Write("BBS/REC.1", std::string(10, 'r'));
    RecordFile f;
    AssignFile(f, "C:\\BBS\\REC.1");
    ResetFile(f);
    char buf[10];
    ReadBlock(f, buf, 10);
    EXPECT_EQ(std::string(buf, 10), std::string(10, 'r'));
    SeekFile(f, 2);
    WriteBlock(f, "XY", 2);
    SeekFile(f, 6);
    TruncateFile(f);
    CloseFile(f);
    EXPECT_EQ(Read("BBS/REC.1"), "rrXYrr");

    RewriteFile(f);
    WriteBlock(f, "new", 3);
    CloseFile(f);
    EXPECT_EQ(Read("BBS/REC.1"), "new");
}

TEST_F(RecordFileTest, FailuresEndTheProgramWithTheirNumber) {
    Write("SHORT", std::string(1452, 's'));
    Write("RO", "x");
    std::filesystem::permissions(root_ / "RO", std::filesystem::perms::owner_read);
    struct Case {
        const char* name;
        std::function<void()> action;
        int code;
    };
    const Case cases[] = {
        {"short read",
         [] {
             RecordFile f;
             AssignFile(f, "SHORT");
             ResetFile(f);
             static char buf[1453];
             ReadBlock(f, buf, sizeof buf);
         },
         100},
        {"missing file",
         [] {
             RecordFile f;
             AssignFile(f, "NONE");
             ResetFile(f);
         },
         2},
        {"read-only file in mode 2",
         [] {
             RecordFile f;
             AssignFile(f, "RO");
             ResetFile(f);
         },
         5},
        {"bad open mode",
         [] {
             RecordFile f;
             AssignFile(f, "RO");
             FileMode = 3;
             ResetFile(f);
         },
         12},
        {"write through a read-only handle",
         [] {
             RecordFile f;
             AssignFile(f, "RO");
             FileMode = 0;
             ResetFile(f);
             WriteBlock(f, "x", 1);
         },
         5},
        {"not open",
         [] {
             RecordFile f;
             char b;
             ReadBlock(f, &b, 1);
         },
         103},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExitCode(c.action), c.code) << c.name;
        FileMode = 2;
    }
}

TEST_F(RecordFileTest, AFullDiskIsAShortWriteAnd101) {
    RecordFile f;
    AssignFile(f, "NMDOOR.1");
    RewriteFile(f);
    host::SimulateDiskFull(1000);
    static char record[1453] = {};
    EXPECT_EQ(ExitCode([&] { WriteBlock(f, record, sizeof record); }), 101);
    host::CloseDosFiles();
    EXPECT_EQ(Read("NMDOOR.1").size(), 1000u);
}

}  // namespace
