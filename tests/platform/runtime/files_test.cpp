// Record files: whole blocks or the program ends with the DOS error, 100 or 101.
#include "fixture.h"
#include "tools/support/dos_paths.h"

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
             ResetFile(f, 3);
         },
         12},
        {"write through a read-only handle",
         [] {
             RecordFile f;
             AssignFile(f, "RO");
             ResetFile(f, kOpenRead);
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

// A path is opened whole or refused, never cut to the 79 characters a name holds: the cut
// name is another file (NMDOOR.1 for NMDOOR.12). 79 characters open; 80 and 81 end with
// path not found, and the file the cut name would reach is left alone.
TEST_F(RecordFileTest, PathsLongerThanANameHoldsAreRefusedNotCut) {
    const std::string folder = spintest::DosFoldersOfLength(79 - 2 - 9);
    std::string host_folder = folder.substr(1);
    for (char& c : host_folder)
        if (c == '\\') c = '/';
    Write(host_folder + "/NMDOOR.1", "node 1");
    std::string reached;
    for (std::size_t length : {79, 80, 81}) {
        const std::string name = std::string("NMDOOR.1") + std::string(length - 79, '2');
        const std::string path = "C:" + folder + "\\" + name;
        ASSERT_EQ(path.size(), length);
        Write(host_folder + "/" + name, length == 79 ? "node 1" : "node 12");
        const bool fits = length == 79;
        SCOPED_TRACE(std::to_string(length) + " characters");
        EXPECT_EQ(PathFits(path), fits);

        const int refused = fits ? -1 : 3;
        EXPECT_EQ(ExitCode([&] {
                      RecordFile f;
                      AssignFile(f, path);
                      ResetFile(f);
                      char buf[6];
                      ReadBlock(f, buf, 6);
                      EXPECT_EQ(std::string(buf, 6), "node 1");
                      CloseFile(f);
                  }),
                  refused);
        EXPECT_EQ(ExitCode([&] {
                      RecordFile f;
                      AssignFile(f, path);
                      RewriteFile(f);
                      WriteBlock(f, "new", 3);
                      CloseFile(f);
                  }),
                  refused);
        for (void (*open)(TextFile&) : {ResetText, RewriteText, AppendText}) {
            EXPECT_EQ(ExitCode([&] {
                          static TextFile t;
                          AssignText(t, path);
                          open(t);
                          CloseText(t);
                      }),
                      refused);
        }
        host::CloseDosFiles();
        // Only the 79-character path reaches NMDOOR.1; the longer ones leave it as it was.
        if (fits) reached = Read(host_folder + "/NMDOOR.1");
        EXPECT_EQ(Read(host_folder + "/NMDOOR.1"), reached);
        EXPECT_EQ(Read(host_folder + "/" + name), fits ? reached : "node 12");
    }
}

}  // namespace
