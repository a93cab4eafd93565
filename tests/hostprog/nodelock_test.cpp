// Two doors on one node: the second ends at its start with the node's holder named, the
// first goes on untouched; in a drop-file run the drop file is the node's.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "door/records.h"
#include "tools/support/bbs_tree.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// SPINOUT on the real clock, waiting at its Pause prompt for a caller who types nothing.
pid_t StartHoldingTheNode(const spintest::BbsTree& tree, const std::vector<std::string>& args) {
    const fs::path caller = tree.root / "first.bin";
    const pid_t door = fork();
    if (door == 0) {
        ::setenv("PC_DRIVE_C", tree.root.c_str(), 1);
        ::setenv("SYSTEM", "C:\\BBS\\", 1);
        ::setenv("PC_COM1", ("file:" + caller.string()).c_str(), 1);
        ::setenv("PC_SCREEN", (tree.root / "first.screen").c_str(), 1);
        ::setenv("PC_TERMINAL", "none", 1);
        ::unsetenv("PC_SPEED");
        const std::string program = spintest::ProgramFolder() + "/spinout";
        std::vector<char*> argv{const_cast<char*>("spinout")};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (ReadAll(caller).find("Space to Resume") == std::string::npos &&
           std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return door;
}

TEST(NodeLock, ASecondDoorOnTheNodeEndsAtItsStartAndTheFirstGoesOn) {
    const struct {
        const char* what;
        bool drop_file;
    } kCases[] = {{"door record", false}, {"drop file", true}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        spintest::BbsTree tree;
        tree.info.SetFlag(door::info::kLocalMode, false);
        tree.info.SetInt32(door::info::kSecondsAllowed, 1800);
        tree.Write();
        tree.AddScreen("LOFF.PCB", "Before the pause\r\n\x01");
        std::vector<std::string> args = {"1", "C:\\BBS\\TEXT1\\", "1"};
        if (c.drop_file) {
            tree.WriteFile("node1/door32.sys",
                           "1\r\n1\r\n38400\r\nBBS\r\n1\r\nAda\r\nada\r\n50\r\n42\r\n1\r\n1\r\n");
            args.push_back((tree.root / "node1" / "door32.sys").string());
        }
        const pid_t first = StartHoldingTheNode(tree, args);
        ASSERT_GT(first, 0);

        const std::string log = (tree.root / "door.log").string();
        auto second = spintest::RunDoor(tree, "spinout", args,
                                        {{"PC_COM1", "file:" + (tree.root / "second.bin").string()},
                                         {"PC_LOG", log},
                                         {"PC_SYSLOG", "off"}});
        EXPECT_EQ(second.exit_code, 2) << second.err;
        const std::string said = "node 1 is in use by process " + std::to_string(first);
        EXPECT_NE(second.err.find(said), std::string::npos) << second.err;
        EXPECT_NE(ReadAll(log).find("end=start-failed why=\"" + said + "\""), std::string::npos)
            << ReadAll(log);
        EXPECT_EQ(ReadAll(tree.root / "second.bin"), "");

        // The first visit goes on, and ends as its caller's hang-up ends it.
        kill(first, SIGHUP);
        int status = 0;
        ASSERT_EQ(waitpid(first, &status, 0), first);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        if (!c.drop_file) {
            const std::string bytes = tree.ReadFile(tree.NmdoorPath());
            door::DoorInfoRecord rec;
            ASSERT_GE(bytes.size(), rec.bytes.size());
            std::copy_n(bytes.begin(), rec.bytes.size(), rec.bytes.begin());
            EXPECT_TRUE(rec.CarrierLost());
            EXPECT_GT(rec.SecondsAllowed(), 1700);
        }
        // Once it has ended the node is free again.
        auto third = spintest::RunDoor(tree, "spinout", args,
                                       {{"PC_COM1", "file:" + (tree.root / "third.bin").string()},
                                        {"PC_COM1_INPUT", "prompt space"}});
        EXPECT_EQ(third.exit_code, 0) << third.err;
    }
}

}  // namespace
