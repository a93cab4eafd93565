// The host program: settings errors, the screen written to PC_SCREEN or standard output,
// and the exit code.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tools/support/bbs_tree.h"

namespace {

struct ProgramRun {
    int exit_code;
    std::string out;
};

// Runs the built SPINOUT with the environment prefix and arguments through the shell,
// standard output captured (so it is not a terminal), standard error folded into it.
ProgramRun RunSpinout(const std::string& env, const std::string& args) {
    std::string cmd = "cd " + std::filesystem::temp_directory_path().string() + " && env " + env +
                      " PC_SPEED=max " + spintest::ProgramFolder() + "/spinout " + args + " 2>&1";
    ProgramRun r{-1, {}};
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> buf;
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    int status = pclose(p);
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

class HostProgram : public ::testing::Test {};

TEST_F(HostProgram, ABadSettingIsAnErrorNamingIt) {
    ProgramRun r = RunSpinout("PC_TICKS=noon", "");
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.out.find("PC_TICKS"), std::string::npos) << r.out;
    r = RunSpinout("PC_KEYS='f1 f99'", "");
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.out.find("f99"), std::string::npos) << r.out;
    // A trace file that cannot be opened is found when the machine is built.
    r = RunSpinout("PC_TRACE=uart:/no/such/folder/trace", "");
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.out.find("PC_TRACE: cannot open /no/such/folder/trace"), std::string::npos)
        << r.out;
}

TEST_F(HostProgram, WithoutPcScreenTheScreenGoesToAPipe) {
    ProgramRun r = RunSpinout("-u PC_SCREEN", "");
    EXPECT_EQ(r.exit_code, 0);
    // 25 lines of 80 characters; the usage screen is plain ASCII.
    ASSERT_EQ(r.out.size(), 25u * 81u) << r.out;
    EXPECT_NE(r.out.find("Usage  : SPINOUT <node>"), std::string::npos);
}

TEST_F(HostProgram, PcScreenGetsTextAndAttributes) {
    auto path =
        std::filesystem::temp_directory_path() / ("spin-screen-" + std::to_string(::getpid()));
    ProgramRun r = RunSpinout("PC_SCREEN=" + path.string(), "");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    std::ifstream text(path), attrs(path.string() + ".attr");
    std::string line;
    int lines = 0;
    bool usage = false;
    while (std::getline(text, line)) {
        ++lines;
        EXPECT_EQ(line.size(), 80u);
        if (line.rfind("Usage  : SPINOUT", 0) == 0) usage = true;
    }
    EXPECT_EQ(lines, 25);
    EXPECT_TRUE(usage);
    lines = 0;
    while (std::getline(attrs, line)) {
        ++lines;
        ASSERT_EQ(line.size(), 160u);
        EXPECT_EQ(line.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    }
    EXPECT_EQ(lines, 25);
    std::filesystem::remove(path);
    std::filesystem::remove(path.string() + ".attr");
}

}  // namespace
