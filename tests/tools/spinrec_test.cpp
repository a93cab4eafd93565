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

}  // namespace
