// What the host program takes, refuses and says at start as the guest of a BBS on the same
// host: paths given as host paths, arguments it cannot hand to the door whole, drop files
// that are no regular file or hold control bytes, a read-only door record, a listening line
// that checks before it takes a caller; and the door log, one line a visit.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "door/records.h"
#include "tools/support/bbs_tree.h"

namespace {

namespace fs = std::filesystem;
using spintest::BbsTree;
using spintest::RunDoor;

const std::string kText1 = "C:\\BBS\\TEXT1\\";
// Read-only for everyone (on Windows: the read-only attribute).
constexpr fs::perms kReadOnly =
    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;

std::string Door32(const std::string& type, const std::string& handle) {
    return type + "\r\n" + handle +
           "\r\n38400\r\nSome BBS\r\n7\r\nGrace Hopper\r\ngrace\r\n50\r\n42\r\n1\r\n1\r\n";
}

// A DOOR32.SYS and a text folder given by their host paths: no SYSTEM, no drive, no record.
TEST(HostStart, HostPathsNeedNothingElse) {
    BbsTree tree;
    tree.WriteFile("srv/text/loff.pcb", "From a host folder\r\n");
    tree.WriteFile("srv/node1/door32.sys", Door32("0", "0"));
    for (const std::string& text :
         {(tree.root / "srv" / "text").string() + "/", (tree.root / "srv" / "text").string()}) {
        SCOPED_TRACE(text);
        auto r = RunDoor(tree, "spinout",
                         {"1", text, "1", (tree.root / "srv" / "node1" / "door32.sys").string()},
                         {{"SYSTEM", ""}, {"PC_DRIVE_C", ""}});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_NE(r.ScreenText().find("From a host folder"), std::string::npos) << r.ScreenText();
        EXPECT_EQ(r.screen[0].rfind("Grace Hopper", 0), 0u) << r.ScreenText();
    }
}

struct Refusal {
    const char* what;
    std::vector<std::string> args;  // "@" stands for the tree's folder
    std::map<std::string, std::string> env;
    int exit_code;
    const char* said;  // on standard error
};

TEST(HostStart, WhatTheDoorCouldNotTakeIsRefusedWithTheReason) {
    const Refusal kCases[] = {
        // The door splits its command line at blanks: it would read another drop file.
        {"blank in the drop file's path",
         {"1", kText1, "1", "@/node 1/door32.sys"},
         {},
         2,
         "argument 4 '@/node 1/door32.sys' has a blank in it: the door splits its command line "
         "at blanks and would take '@/node' for it"},
        {"blank in the text folder",
         {"1", "@/my text/", "1"},
         {},
         2,
         "argument 2 '@/my text/' has a blank"},
        {"drop file on /dev/zero",
         {"1", kText1, "1", "@/zero/DOOR.SYS"},
         {},
         2,
         "@/zero/DOOR.SYS: the drop file is no regular file"},
        // What the file holds reaches the sysop's terminal escaped.
        {"control bytes on line 2",
         {"1", kText1, "1", "@/title/door32.sys"},
         {},
         2,
         "line 2 hands over socket '\\x1b]0;owned\\x07', which is no open socket"},
        {"read-only door record",
         {"1", kText1, "1"},
         {},
         5,
         "run-time error 5: C:\\BBS\\NODE1\\NMDOOR.1 (@/BBS/NODE1/NMDOOR.1) is read-only"},
        // A listening line checks first and takes no caller.
        {"listening without SYSTEM",
         {"1", kText1, "1"},
         {{"SYSTEM", ""}, {"PC_COM1", "telnet-listen:0"}},
         2,
         "SYSTEM is not set: the door finds CONFIG.1 through it"},
        {"listening without the text folder",
         {"1", "C:\\BBS\\TEXT9\\", "1"},
         {{"PC_COM1", "tcp-listen:0"}},
         2,
         "the text folder C:\\BBS\\TEXT9\\ is not there"},
        {"listening with a read-only door record",
         {"1", kText1, "1"},
         {{"PC_COM1", "tcp-listen:0"}},
         2,
         "the door record C:\\BBS\\NODE1\\NMDOOR.1 (@/BBS/NODE1/NMDOOR.1) is read-only"},
        {"listening with a drop file that is not there",
         {"1", kText1, "1", "@/none/door32.sys"},
         {{"PC_COM1", "tcp-listen:0"}},
         2,
         "the drop file @/none/door32.sys is not there"},
        {"connect-back port not passed",
         {"1", kText1, "1"},
         {{"PC_COM1", "tcp-connect:127.0.0.1:%5"}},
         2,
         "names argument %5, which the BBS did not pass"},
    };
    for (const Refusal& c : kCases) {
        SCOPED_TRACE(c.what);
        BbsTree tree;
        tree.Write();
        tree.AddScreen("LOFF.PCB", "The screen\r\n");
        const std::string at = tree.root.string();
        fs::create_directories(tree.root / "zero");
        fs::create_symlink("/dev/zero", tree.root / "zero" / "DOOR.SYS");
        tree.WriteFile("title/door32.sys", Door32("2", "\x1b]0;owned\x07"));
        if (std::string(c.what).find("read-only") != std::string::npos)
            fs::permissions(tree.root / tree.NmdoorPath(), kReadOnly);
        std::vector<std::string> args;
        for (std::string a : c.args) {
            if (auto p = a.find('@'); p != std::string::npos) a.replace(p, 1, at);
            args.push_back(a);
        }
        auto r = RunDoor(tree, "spinout", args, c.env);
        std::string said = c.said;
        for (auto p = said.find('@'); p != std::string::npos; p = said.find('@', p + at.size()))
            said.replace(p, 1, at);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("waiting for a caller"), std::string::npos) << r.err;
    }
}

std::vector<std::string> LogLines(const BbsTree& tree) {
    std::istringstream in(tree.ReadFile("door.log"));
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// Every visit appends one line to the log that the nodes share, however it ended.
TEST(HostStart, DoorLogHasOneLineAVisit) {
    BbsTree tree;
    tree.info.SetFlag(door::info::kLocalMode, false);
    tree.info.SetInt32(door::info::kBaudRate, 38400);
    tree.Write();
    tree.AddScreen("LOFF.PCB", "Hello\r\n\x01more\r\n");
    tree.AddScreen("LOFF.ASC", "Plain\r\n");
    const std::string log = (tree.root / "door.log").string();
    const std::string line = "file:" + (tree.root / "caller.bin").string();
    struct Visit {
        std::map<std::string, std::string> env;
        const char* end;
    };
    const Visit kVisits[] = {
        {{{"PC_COM1", line}, {"PC_COM1_INPUT", "wait:1 space"}},
         "end=normal why=\"the screen was shown\""},
        {{{"PC_COM1", line}, {"PC_COM1_INPUT", "wait:1 hangup"}},
         "end=carrier-lost why=\"the caller hung up\""},
        {{{"PC_COM1", line}, {"PC_KEYS", "wait:1 alt-x"}},
         "end=sysop why=\"the sysop pressed Alt-X\""},
        {{{"PC_COM1", line}, {"SYSTEM", ""}},
         "end=start-failed why=\"■ You Must have enviroment SYSTEM"},
    };
    for (const Visit& v : kVisits) {
        auto env = v.env;
        env["PC_LOG"] = log;
        auto r = RunDoor(tree, "spinout", {"1", kText1, "1"}, env);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        tree.Write();  // the door record as the BBS writes it before each visit
    }
    auto lines = LogLines(tree);
    ASSERT_EQ(lines.size(), std::size(kVisits)) << tree.ReadFile("door.log");
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        EXPECT_NE(lines[i].find(" SPINOUT node=1 "), std::string::npos);
        EXPECT_NE(lines[i].find(kVisits[i].end), std::string::npos);
        EXPECT_NE(lines[i].find(" used="), std::string::npos);
        if (i < 3) {
            EXPECT_NE(lines[i].find("caller=\"ADA CALLER\" screen=0 shown=LOFF.PCB"),
                      std::string::npos);
        }
    }
    EXPECT_NE(lines[0].find("shown=LOFF.PCB,LOFF.ASC prompts=pause:1 "), std::string::npos)
        << lines[0];
    // The last visit ended before the screen: none was drawn.
    EXPECT_NE(lines[3].find("screen=- shown=- prompts=- "), std::string::npos) << lines[3];
}

}  // namespace
