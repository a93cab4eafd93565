// DOS file services over host folders: names, paths, drives, open modes, handles, errors.
#include <unistd.h>

#include "platform/dos.h"
#include "tests/platform/runtime/fixture.h"

namespace {

using namespace platform;

// Read-only for everyone (on Windows: the read-only attribute).
constexpr auto kReadOnly = std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                           std::filesystem::perms::others_read;

class DosFsTest : public rttest::MachineTest {
protected:
    void Configure(host::MachineConfig& s) override {
        other_ =
            std::filesystem::temp_directory_path() / ("spin-rt-d-" + std::to_string(::getpid()));
        std::filesystem::create_directories(other_ / "sub");
        s.drives['d'] = other_.string();
    }
    void TearDown() override {
        MachineTest::TearDown();
        std::filesystem::remove_all(other_);
    }
    std::string Slurp(DosHandle h) {
        std::string s;
        char buf[64];
        std::uint16_t done = 0;
        while (DosRead(h, buf, sizeof buf, done) == kDosOk && done > 0) s.append(buf, done);
        return s;
    }
    std::filesystem::path other_;
};

TEST_F(DosFsTest, NamesAreFoundWhateverTheirCaseOnTheHost) {
    Write("bbs/Node1/nmdoor.1", "door");
    Write("bbs/text1/LongFileName.pcb", "hidden");  // no 8.3 name: DOS cannot see it
    DosHandle h = 0;
    ASSERT_EQ(DosOpen("C:\\BBS\\NODE1\\NMDOOR.1", kOpenRead, h), kDosOk);
    EXPECT_GE(h, 5);
    EXPECT_EQ(Slurp(h), "door");
    EXPECT_EQ(DosClose(h), kDosOk);
    for (const char* path : {"c:\\bbs\\node1\\nmdoor.1", "\\BBS\\NODE1\\NMDOOR.1",
                             "BBS\\.\\NODE1\\..\\NODE1\\NMDOOR.1", "C:BBS/NODE1/NMDOOR.1"}) {
        EXPECT_EQ(DosOpen(path, kOpenRead, h), kDosOk) << path;
        DosClose(h);
    }
    EXPECT_EQ(DosOpen("C:\\BBS\\TEXT1\\LONGFILENAME.PCB", kOpenRead, h), kDosFileNotFound);
}

TEST_F(DosFsTest, ANewFileGetsTheUpperCaseName) {
    Write("bbs/x", "");
    DosHandle h = 0;
    ASSERT_EQ(DosCreate("c:\\bbs\\nmcap1.cap", 0, h), kDosOk);
    std::uint16_t done = 0;
    EXPECT_EQ(DosWrite(h, "cap", 3, done), kDosOk);
    EXPECT_EQ(done, 3);
    DosClose(h);
    EXPECT_EQ(Read("bbs/NMCAP1.CAP"), "cap");
    // Creating again finds the same file and empties it.
    ASSERT_EQ(DosCreate("C:\\BBS\\NMCAP1.CAP", 0, h), kDosOk);
    DosClose(h);
    EXPECT_EQ(Read("bbs/NMCAP1.CAP"), "");
}

TEST_F(DosFsTest, DriveLettersAreFolders) {
    std::ofstream(other_ / "sub" / "F.TXT") << "on d";
    DosHandle h = 0;
    ASSERT_EQ(DosOpen("D:\\SUB\\F.TXT", kOpenRead, h), kDosOk);
    EXPECT_EQ(Slurp(h), "on d");
    DosClose(h);
    EXPECT_EQ(DosOpen("E:\\F.TXT", kOpenRead, h), kDosPathNotFound);
    std::uint16_t attr = 0;
    EXPECT_EQ(DosGetAttributes("D:\\", attr), kDosOk);
    EXPECT_EQ(attr, kAttrDirectory);
}

TEST_F(DosFsTest, ErrorNumbers) {
    Write("FILE", "x");
    Write("RO", "x");
    std::filesystem::create_directories(root_ / "DIR");
    std::filesystem::permissions(root_ / "RO", kReadOnly);
    struct Case {
        const char* path;
        std::uint8_t mode;
        std::uint16_t error;
    };
    const Case cases[] = {
        {"NONE", kOpenRead, kDosFileNotFound},
        {"NODIR\\FILE", kOpenRead, kDosPathNotFound},
        {"FILE\\FILE", kOpenRead, kDosPathNotFound},
        {"DIR", kOpenRead, kDosAccessDenied},
        {"RO", kOpenReadWrite, kDosAccessDenied},
        {"RO", kOpenWrite, kDosAccessDenied},
        {"RO", kOpenRead, kDosOk},
        {"RO", 0x42, kDosAccessDenied},
        {"FILE", 0x42, kDosOk},
        {"FILE", 0x12, kDosOk},
        {"FILE", 0x03, kDosInvalidAccessCode},
        {"FILE", 0x52, kDosInvalidAccessCode},
        {"A*B", kOpenRead, kDosFileNotFound},
    };
    for (const Case& c : cases) {
        DosHandle h = 0;
        EXPECT_EQ(DosOpen(c.path, c.mode, h), c.error) << c.path << " mode " << int(c.mode);
        if (c.error == kDosOk) DosClose(h);
    }
    DosHandle h = 0;
    EXPECT_EQ(DosCreate("DIR", 0, h), kDosAccessDenied);
    EXPECT_EQ(DosCreate("RO", 0, h), kDosAccessDenied);
    EXPECT_EQ(DosCreate("NODIR\\NEW", 0, h), kDosPathNotFound);

    std::uint16_t done = 0;
    std::uint32_t pos = 0;
    char b;
    EXPECT_EQ(DosRead(4, &b, 1, done), kDosInvalidHandle);
    EXPECT_EQ(DosWrite(19, &b, 1, done), kDosInvalidHandle);
    EXPECT_EQ(DosSeek(200, 0, SeekFrom::kStart, pos), kDosInvalidHandle);
    EXPECT_EQ(DosClose(7), kDosInvalidHandle);
    ASSERT_EQ(DosOpen("FILE", kOpenWrite, h), kDosOk);
    EXPECT_EQ(DosRead(h, &b, 1, done), kDosAccessDenied);
    DosClose(h);
    EXPECT_EQ(DosClose(h), kDosInvalidHandle);
}

TEST_F(DosFsTest, FifteenHandlesThenTooManyOpenFiles) {
    Write("FILE", "x");
    std::vector<DosHandle> handles;
    DosHandle h = 0;
    while (DosOpen("FILE", kOpenRead, h) == kDosOk) handles.push_back(h);
    EXPECT_EQ(handles.size(), 15u);
    EXPECT_EQ(DosOpen("FILE", kOpenRead, h), kDosTooManyOpenFiles);
    DosClose(handles[3]);
    EXPECT_EQ(DosOpen("FILE", kOpenRead, h), kDosOk);
    EXPECT_EQ(h, handles[3]);
}

TEST_F(DosFsTest, Attributes) {
    Write("FILE", "x");
    Write("RO", "x");
    std::filesystem::create_directories(root_ / "DIR");
    std::filesystem::permissions(root_ / "RO", kReadOnly);
    std::uint16_t a = 0;
    EXPECT_EQ(DosGetAttributes("FILE", a), kDosOk);
    EXPECT_EQ(a, kAttrArchive);
    EXPECT_EQ(DosGetAttributes("RO", a), kDosOk);
    EXPECT_EQ(a, kAttrArchive | kAttrReadOnly);
    EXPECT_EQ(DosGetAttributes("DIR", a), kDosOk);
    EXPECT_EQ(a, kAttrDirectory);
    EXPECT_EQ(DosGetAttributes("NONE", a), kDosFileNotFound);
    EXPECT_EQ(DosGetAttributes("NODIR\\X", a), kDosPathNotFound);
}

TEST_F(DosFsTest, SeekAndAWriteOfZeroBytesCuts) {
    DosHandle h = 0;
    ASSERT_EQ(DosCreate("F", 0, h), kDosOk);
    std::uint16_t done = 0;
    DosWrite(h, "0123456789", 10, done);
    std::uint32_t pos = 0;
    EXPECT_EQ(DosSeek(h, -3, SeekFrom::kEnd, pos), kDosOk);
    EXPECT_EQ(pos, 7u);
    EXPECT_EQ(DosSeek(h, -2, SeekFrom::kCurrent, pos), kDosOk);
    EXPECT_EQ(pos, 5u);
    EXPECT_EQ(DosWrite(h, nullptr, 0, done), kDosOk);
    EXPECT_EQ(DosSeek(h, 0, SeekFrom::kEnd, pos), kDosOk);
    EXPECT_EQ(pos, 5u);
    DosClose(h);
    EXPECT_EQ(Read("F"), "01234");
}

TEST_F(DosFsTest, TimeOfDayFollowsTheTickCount) {
    // The fixture starts the count at 0; one hour is 65543 ticks.
    host::ThePc().SetStartTicks(65543 * 13 + 100);
    DosTime t = DosGetTime();
    EXPECT_EQ(t.hour, 13);
    EXPECT_EQ(t.minute, 0);
    EXPECT_EQ(t.second, 5);
}

}  // namespace
