// spinrec as a sysop runs it: its help, the values it refuses, and dumps that show the
// record's strings as the file holds them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/tools/run_tool.h"

namespace {

using Result = spintest::ToolResult;

Result RunSpinrec(const std::string& args) {
    return spintest::RunTool(std::string(SPIN_BIN_DIR) + "/spinrec " + args);
}

class SpinrecTool : public ::testing::Test {
protected:
    void SetUp() override {
        dir =
            std::filesystem::path(::testing::TempDir()) / ("spinrec-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        config = (dir / "CONFIG.1").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string Bytes() {
        std::ifstream in(config, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::filesystem::path dir;
    std::string config;
};

TEST_F(SpinrecTool, HelpIsAnAnswerAndAMissingVerbIsAnError) {
    for (const char* help : {"--help", "-h"}) {
        Result r = RunSpinrec(help);
        EXPECT_EQ(r.code, 0) << help;
        EXPECT_NE(r.out.find("usage: spinrec dump"), std::string::npos) << r.out;
    }
    EXPECT_EQ(RunSpinrec("").code, 2);
    EXPECT_EQ(RunSpinrec("show config x").code, 2);
}

TEST_F(SpinrecTool, ComPortOutsideOneToEightIsRefusedAndTheFileKept) {
    ASSERT_EQ(RunSpinrec("set config " + config + " ComPort=2").code, 0);
    const std::string before = Bytes();
    for (const char* bad : {"0", "9", "255", "", "x"}) {
        Result r = RunSpinrec("set config " + config + " ComPort=" + bad);
        EXPECT_EQ(r.code, 2) << bad;
        EXPECT_NE(r.out.find("1 to 8"), std::string::npos) << r.out;
        EXPECT_EQ(Bytes(), before) << bad;
    }
    for (const char* good : {"1", "8"})
        EXPECT_EQ(RunSpinrec("set config " + config + " ComPort=" + good).code, 0);
}

TEST_F(SpinrecTool, DumpShowsPathsAsTheFileHoldsThemAndEscapesOnlyUnprintableBytes) {
    ASSERT_EQ(RunSpinrec("set config " + config +
                         " 'DoorFileDir=C:\\BBS\\NODE1' 'SysopMacro1=Hi\\x0D\\x7F'")
                  .code,
              0);
    std::string record = Bytes();
    EXPECT_EQ(record.substr(174, 13), std::string("\x0C") + "C:\\BBS\\NODE1")
        << "DoorFileDir: a length byte and the characters";
    Result r = RunSpinrec("dump config " + config);
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("DoorFileDir=\"C:\\BBS\\NODE1\"\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("SysopMacro1=\"Hi\\x0D\\x7F\"\n"), std::string::npos) << r.out;
    // What dump shows, given back to set, is the same record.
    ASSERT_EQ(RunSpinrec("set config " + config +
                         " 'SysopMacro1=Hi\\x0D\\x7F' 'DoorFileDir=C:\\BBS\\NODE1'")
                  .code,
              0);
    EXPECT_EQ(Bytes(), record);
}

// The other node record, or a file of neither size, given by mistake: refused with what it
// looks like, and left as it was; the right record of each kind is still taken.
TEST_F(SpinrecTool, FileOfAnotherRecordsSizeIsRefusedWithWhatItLooksLike) {
    const std::string door = (dir / "NMDOOR.1").string(), odd = (dir / "ODD.1").string();
    ASSERT_EQ(RunSpinrec("set config " + config + " ComPort=2").code, 0);
    ASSERT_EQ(RunSpinrec("set door " + door + " LocalMode=0").code, 0);
    { std::ofstream(odd, std::ios::binary) << std::string(500, 'x'); }
    struct Case {
        std::string command, file, says;
    } cases[] = {
        {"set config", door, "looks like a door record"},
        {"dump config", door, "looks like a door record"},
        {"set door", config, "looks like a configuration record"},
        {"dump door", config, "looks like a configuration record"},
        {"set door", odd, "neither record"},
        {"set config", odd, "neither record"},
    };
    for (const Case& c : cases) {
        const auto size = std::filesystem::file_size(c.file);
        Result r = RunSpinrec(c.command + " " + c.file + " ComPort=3");
        EXPECT_EQ(r.code, 1) << c.command << " " << c.file;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
        EXPECT_EQ(std::filesystem::file_size(c.file), size) << c.command << " " << c.file;
    }
    EXPECT_EQ(RunSpinrec("dump config " + config).code, 0);
    EXPECT_EQ(RunSpinrec("dump door " + door).code, 0);
}

}  // namespace
