// What the sysop is told about a run: one door-log line for every run given a node, start-up
// failures included, with a why that says what happened (a missing folder or screen, a
// screen cut short); the system's log (here PC_SYSLOG's file) for every run that did not end
// normally; and nothing of it on the caller's line when standard error is that line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "door/records.h"
#include "tools/support/bbs_tree.h"

namespace {

namespace fs = std::filesystem;
using spintest::BbsTree;

const std::string kText1 = "C:\\BBS\\TEXT1\\";

std::size_t Lines(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

struct LogCase {
    const char* what;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    const char* screen;  // LOFF.PCB's bytes; nullptr: no screen; "fifo": a FIFO under its name
    int exit_code;
    const char* logged;  // in the door log's one line ("" for no line); @ is the tree
    bool in_system_log;  // the run did not end normally
};

TEST(VisitReport, EveryRunGivenANodeLogsOneLineThatSaysWhy) {
    const std::string line_file = "file:@/caller.bin";
    const LogCase kCases[] = {
        {"the screen shown",
         {"1", kText1, "1"},
         {},
         "Hello\r\n",
         0,
         "end=normal why=\"the screen was shown\"",
         false},
        {"a setting the host cannot use",
         {"1", kText1, "1"},
         {{"PC_MODE", "9"}},
         "Hi\r\n",
         2,
         " SPINOUT node=1 caller=\"\" screen=- shown=- prompts=- end=start-failed why=\"PC_MODE",
         true},
        {"a check before waiting for a caller",
         {"1", kText1, "1"},
         {{"PC_COM1", "tcp-listen:0"}, {"SYSTEM", ""}},
         "Hi\r\n",
         2,
         "end=start-failed why=\"SYSTEM is not set",
         true},
        {"a mistyped text folder",
         {"1", "C:\\BBS\\TEXT9\\", "1"},
         {},
         "Hi\r\n",
         0,
         "end=no-screen why=\"no text folder C:\\\\BBS\\\\TEXT9\\\\",
         true},
        {"no screen in the folder",
         {"1", kText1, "1"},
         {},
         nullptr,
         0,
         "end=no-screen why=\"no screen file LOFF* in @/BBS/TEXT1/\"",
         true},
        {"a FIFO under the screen's name",
         {"1", kText1, "1"},
         {},
         "fifo",
         0,
         "end=no-screen why=\"no screen file LOFF* in @/BBS/TEXT1/; @/BBS/TEXT1/LOFF.PCB is "
         "no regular file\"",
         true},
        {"a caller gone mid-screen",
         {"1", kText1, "1"},
         {{"PC_COM1", line_file}, {"PC_COM1_INPUT", "wait:1 hangup"}},
         "long",
         0,
         "end=carrier-lost why=\"the caller hung up, the screen cut short: ",
         true},
        {"the usage screen", {}, {}, "Hi\r\n", 0, "", false},
    };
    for (const LogCase& c : kCases) {
        SCOPED_TRACE(c.what);
        BbsTree tree;
        const std::string at = tree.root.string();
        auto with_tree = [&at](std::string s) {
            for (auto p = s.find('@'); p != std::string::npos; p = s.find('@', p + at.size()))
                s.replace(p, 1, at);
            return s;
        };
        const bool remote = c.env.count("PC_COM1") > 0;
        tree.info.SetFlag(door::info::kLocalMode, !remote);
        tree.info.SetInt32(door::info::kBaudRate, 2400);
        tree.Write();
        const std::string screen = c.screen ? c.screen : "";
        if (screen == "fifo") {
            tree.AddScreen("LOFF.ASC", "");  // makes the folder
            fs::remove(tree.root / "BBS/TEXT1/LOFF.ASC");
            ASSERT_EQ(mkfifo((tree.root / "BBS/TEXT1/LOFF.PCB").c_str(), 0644), 0);
        } else if (screen == "long") {
            std::string text;
            for (int i = 0; i < 2000; ++i) text += "A line of a long screen\r\n";
            tree.AddScreen("LOFF.PCB", text);
        } else if (c.screen) {
            tree.AddScreen("LOFF.PCB", screen);
        } else {
            tree.AddScreen("OTHER.PCB", "");  // the folder, without the screen
        }
        std::map<std::string, std::string> env = {
            {"PC_LOG", at + "/door.log"},
            {"PC_SYSLOG", at + "/system.log"},
        };
        for (const auto& [k, v] : c.env) env[k] = with_tree(v);
        auto r = spintest::RunDoor(tree, "spinout", c.args, env);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        const std::string log = tree.Exists("door.log") ? tree.ReadFile("door.log") : "";
        std::string system = tree.Exists("system.log") ? tree.ReadFile("system.log") : "";
        // What the look at the screens before the door found missing comes first, on a line
        // of its own (the test below).
        if (system.find(" before the screen: ") != std::string::npos)
            system.erase(0, system.find('\n') + 1);
        if (!*c.logged) {
            EXPECT_EQ(log, "");
        } else {
            EXPECT_EQ(Lines(log), 1u) << log;
            EXPECT_NE(log.find(with_tree(c.logged)), std::string::npos) << log;
        }
        if (c.in_system_log) {
            // The system's log has the same line after its date and time, under the name.
            ASSERT_EQ(Lines(system), 1u) << system;
            EXPECT_EQ(system.rfind("spinout: SPINOUT ", 0), 0u) << system;
            if (*c.logged) {
                EXPECT_EQ(log.substr(log.find(" SPINOUT ") + 1), system.substr(9)) << system;
            }
        } else {
            EXPECT_EQ(system, "");
        }
    }
}

// A file: line whose file cannot take the caller's bytes (a full disk: /dev/full) is named
// for the sysop instead of losing them without a word.
TEST(VisitReport, AFileLineThatCannotBeWrittenIsNamed) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    BbsTree tree;
    tree.info.SetFlag(door::info::kLocalMode, false);
    tree.Write();
    tree.AddScreen("LOFF.PCB", "Hello\r\n");
    auto r = spintest::RunDoor(tree, "spinout", {"1", kText1, "1"},
                               {{"PC_COM1", "file:/dev/full"}, {"PC_SYSLOG", "off"}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("file:/dev/full: the caller's bytes could not all be written"),
              std::string::npos)
        << r.err;
}

// A capture file that cannot be opened, whether capture is on from the start or the sysop
// switches it on (Alt-Q), leaves capture off: the sysop is told why, the visit goes on to
// its end, the record is written back with capture off, and the exit code is the visit's.
TEST(VisitReport, ACaptureFileThatCannotBeOpenedIsSwitchedOff) {
    const struct {
        const char* what;
        const char* capture_dir;  // CONFIG's capture folder
        const char* in_the_way;   // "read-only": a read-only NMCAP1.CAP; "folder": a folder
        const char* why;          // in the log line and on standard error
    } kFolders[] = {
        {"a folder that is not there", "C:\\BBS\\NOWHERE\\", "",
         "the capture file C:\\BBS\\NOWHERE\\NMCAP1.CAP could not be opened (path not "
         "found, DOS error 3): capture was switched off"},
        {"a read-only capture file", "C:\\BBS\\NODE1\\", "read-only",
         "NMCAP1.CAP) could not be opened (access denied, DOS error 5)"},
        {"a folder under the capture file's name", "C:\\BBS\\NODE1\\", "folder",
         "NMCAP1.CAP) could not be opened (access denied, DOS error 5)"},
    };
    for (const auto& f : kFolders) {
        for (const bool by_key : {false, true}) {
            SCOPED_TRACE(std::string(f.what) +
                         (by_key ? ", switched on by Alt-Q" : ", on at start"));
            BbsTree tree;
            tree.config.SetString(door::cfg::kCaptureDir, door::cfg::kCaptureDirRoom,
                                  f.capture_dir);
            tree.info.SetFlag(door::info::kCaptureOn, !by_key);
            tree.info.SetFlag(door::info::kLocalMode, false);
            tree.info.SetInt32(door::info::kBaudRate, 38400);
            tree.Write();
            tree.AddScreen("LOFF.PCB",
                           "Before the pause\r\n\x01"
                           "After it\r\n");
            const fs::path capture = tree.root / "BBS/NODE1/NMCAP1.CAP";
            if (std::string(f.in_the_way) == "read-only") {
                tree.WriteFile("BBS/NODE1/NMCAP1.CAP", "an old capture\r\n");
                fs::permissions(capture, fs::perms::owner_read | fs::perms::group_read);
            } else if (std::string(f.in_the_way) == "folder") {
                fs::create_directory(capture);
            }
            const std::string at = tree.root.string();
            auto r = spintest::RunDoor(
                tree, "spinout", {"1", kText1, "1"},
                {{"PC_LOG", at + "/door.log"},
                 {"PC_SYSLOG", at + "/system.log"},
                 {"PC_COM1", "file:" + at + "/caller.bin"},
                 {"PC_KEYS", by_key ? "wait:1 alt-q wait:1 alt-x" : "wait:1 alt-x"}});
            EXPECT_EQ(r.exit_code, 0) << r.err;
            EXPECT_NE(r.err.find(f.why), std::string::npos) << r.err;
            const std::string log = tree.ReadFile("door.log");
            EXPECT_EQ(Lines(log), 1u) << log;
            EXPECT_NE(log.find("end=sysop why=\"the sysop pressed Alt-X; "), std::string::npos)
                << log;
            std::string quoted;  // as the log line quotes it
            for (char c : std::string(f.why))
                quoted += c == '\\' ? std::string(2, c) : std::string(1, c);
            EXPECT_NE(log.find(quoted), std::string::npos) << log;
            EXPECT_NE(tree.ReadFile("system.log").find(quoted), std::string::npos);
            // The door went on to the pause's other side, and the record was written back.
            EXPECT_NE(r.ScreenText().find("Before the pause"), std::string::npos) << r.ScreenText();
            const std::string record = tree.ReadFile(tree.NmdoorPath());
            ASSERT_EQ(record.size(), door::info::kSize);
            EXPECT_EQ(record[door::info::kCaptureOn], 0);
            if (std::string(f.in_the_way) == "read-only") {
                EXPECT_EQ(tree.ReadFile("BBS/NODE1/NMCAP1.CAP"), "an old capture\r\n");
            }
        }
    }
}

// The host program run as a BBS on a PTY runs its doors: standard input, output and error
// on the one line of the caller (here a socket).
struct OnOneLine {
    int exit_code = -1;
    std::string caller;  // everything the caller's side received
};

OnOneLine RunOnTheCallersLine(const BbsTree& tree, const std::vector<std::string>& args,
                              const std::map<std::string, std::string>& env) {
    OnOneLine r;
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return r;
    const std::string program = spintest::ProgramFolder() + "/spinout";
    pid_t pid = fork();
    if (pid == 0) {
        for (int fd : {0, 1, 2}) dup2(sv[1], fd);
        close(sv[0]);
        close(sv[1]);
        ::setenv("PC_DRIVE_C", tree.root.c_str(), 1);
        ::setenv("SYSTEM", "C:\\BBS\\", 1);
        ::setenv("PC_SPEED", "max", 1);
        ::setenv("PC_SCREEN", (tree.root / "screen.txt").c_str(), 1);
        ::setenv("PC_TERMINAL", "none", 1);
        for (const auto& [k, v] : env) {
            if (v.empty())
                ::unsetenv(k.c_str());
            else
                ::setenv(k.c_str(), v.c_str(), 1);
        }
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(sv[1]);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        pollfd p{sv[0], POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            char buf[4096];
            ssize_t n = read(sv[0], buf, sizeof buf);
            if (n <= 0) break;
            r.caller.append(buf, static_cast<std::size_t>(n));
        }
        if (std::chrono::steady_clock::now() > give_up) {
            kill(pid, SIGKILL);
            break;
        }
    }
    close(sv[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// A reason for the sysop never reaches the caller, whose line standard error is: it goes
// to the system's log and the door log.
TEST(VisitReport, ReasonsStayOffTheCallersLineWhenStandardErrorIsIt) {
    const struct {
        const char* what;
        std::map<std::string, std::string> env;
        int exit_code;
        const char* reason;  // in the system's log and the door log
    } kCases[] = {
        {"a setting the host cannot use", {{"PC_MODE", "9"}}, 2, "PC_MODE"},
        {"the door's own start-up failure", {{"SYSTEM", ""}}, 0, "enviroment SYSTEM"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        BbsTree tree;
        tree.info.SetFlag(door::info::kLocalMode, false);
        tree.Write();
        tree.AddScreen("LOFF.PCB", "Hello\r\n");
        std::map<std::string, std::string> env = c.env;
        env["PC_COM1"] = "stdio";
        env["PC_LOG"] = (tree.root / "door.log").string();
        env["PC_SYSLOG"] = (tree.root / "system.log").string();
        OnOneLine r = RunOnTheCallersLine(tree, {"1", kText1, "1"}, env);
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_EQ(r.caller.find(c.reason), std::string::npos) << r.caller;
        EXPECT_EQ(r.caller.find("spinout:"), std::string::npos) << r.caller;
        EXPECT_NE(tree.ReadFile("system.log").find(c.reason), std::string::npos);
        EXPECT_NE(tree.ReadFile("door.log").find(c.reason), std::string::npos);
    }
}

// The text folder and the screen set are looked at before the door runs, whatever the line:
// what is missing goes to the system's log at once (before the visit's own line) and to the
// door log's line, to the sysop's standard error, never onto the caller's line. A line that
// waits for its caller takes none for a door without its folder.
TEST(VisitReport, AMissingTextFolderOrScreenIsToldBeforeTheScreenOnEveryLine) {
    enum class Run { kSysopsError, kOnTheCallersLine };
    const struct {
        const char* what;
        const char* line;  // PC_COM1 ("" for a local visit); @ is the tree, %s the tty
        Run run;
        const char* folder;  // argument 2
        const char* howmany;
        int exit_code;
        const char* told;  // in the door log's why and the system's log; "" for nothing
        bool before;       // the system's log has it before the visit's end
    } kCases[] = {
        {"a local visit", "", Run::kSysopsError, "C:\\BBS\\TEXT9\\", "1", 0,
         "no text folder C:\\BBS\\TEXT9\\ (@/BBS/TEXT9)", true},
        {"a file line", "file:@/caller.bin", Run::kSysopsError, "C:\\BBS\\TEXT9\\", "1", 0,
         "no text folder C:\\BBS\\TEXT9\\ (@/BBS/TEXT9)", true},
        {"a serial device", "tty:%s", Run::kSysopsError, "C:\\BBS\\TEXT9\\", "1", 0,
         "no text folder C:\\BBS\\TEXT9\\ (@/BBS/TEXT9)", true},
        {"standard I/O on the caller's line", "stdio", Run::kOnTheCallersLine, "C:\\BBS\\TEXT9\\",
         "1", 0, "no text folder C:\\BBS\\TEXT9\\ (@/BBS/TEXT9)", true},
        {"a socket that is the caller's line", "socket:0", Run::kOnTheCallersLine,
         "C:\\BBS\\TEXT9\\", "1", 0, "no text folder C:\\BBS\\TEXT9\\ (@/BBS/TEXT9)", true},
        {"a host path", "file:@/caller.bin", Run::kSysopsError, "@/nowhere/", "1", 0,
         "no text folder @/nowhere/", true},
        {"screens missing from the set", "file:@/caller.bin", Run::kSysopsError, "C:\\BBS\\TEXT1\\",
         "4", 0, "no screen file for 2 of the 4 screens in @/BBS/TEXT1/: LOFF1*, LOFF3*", true},
        {"a line that waits for its caller", "tcp-listen:0", Run::kSysopsError, "C:\\BBS\\TEXT9\\",
         "1", 2, "the text folder C:\\BBS\\TEXT9\\ is not there", false},
        {"the whole set there", "file:@/caller.bin", Run::kSysopsError, "C:\\BBS\\TEXT1\\", "1", 0,
         "", false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        BbsTree tree;
        const std::string at = tree.root.string();
        // A serial device: a pseudo-terminal's far end, read by nobody but its buffer.
        int master = -1;
        std::string tty;
        if (std::string(c.line).find("%s") != std::string::npos) {
            master = posix_openpt(O_RDWR | O_NOCTTY);
            ASSERT_GE(master, 0);
            ASSERT_EQ(grantpt(master), 0);
            ASSERT_EQ(unlockpt(master), 0);
            tty = ptsname(master);
        }
        auto with_tree = [&](std::string s) {
            for (auto p = s.find('@'); p != std::string::npos; p = s.find('@', p + at.size()))
                s.replace(p, 1, at);
            if (auto p = s.find("%s"); p != std::string::npos) s.replace(p, 2, tty);
            return s;
        };
        tree.info.SetFlag(door::info::kLocalMode, *c.line == 0);
        tree.info.SetInt32(door::info::kBaudRate, 38400);
        tree.Write();
        tree.AddScreen("LOFF.PCB", "Screen 0\r\n");
        tree.AddScreen("LOFF2.ASC", "Screen 2\r\n");
        std::map<std::string, std::string> env = {
            {"PC_LOG", at + "/door.log"},
            {"PC_SYSLOG", at + "/system.log"},
        };
        if (*c.line) env["PC_COM1"] = with_tree(c.line);
        if (!tty.empty()) env["SPINCD"] = "NONE";
        const std::vector<std::string> args = {"1", with_tree(c.folder), c.howmany};
        const std::string told = with_tree(c.told);
        int exit_code = -1;
        std::string sysops_error, callers;
        if (c.run == Run::kSysopsError) {
            auto r = spintest::RunDoor(tree, "spinout", args, env);
            exit_code = r.exit_code;
            sysops_error = r.err;
        } else {
            OnOneLine r = RunOnTheCallersLine(tree, args, env);
            exit_code = r.exit_code;
            callers = r.caller;
        }
        if (master >= 0) close(master);
        EXPECT_EQ(exit_code, c.exit_code) << sysops_error;
        const std::string log = tree.Exists("door.log") ? tree.ReadFile("door.log") : "";
        const std::string system = tree.Exists("system.log") ? tree.ReadFile("system.log") : "";
        EXPECT_EQ(Lines(log), 1u) << log;
        std::string quoted;  // as the log line quotes it
        for (char ch : told) quoted += ch == '\\' ? std::string(2, ch) : std::string(1, ch);
        if (!*c.told) {
            EXPECT_EQ(system, "");
            EXPECT_EQ(sysops_error, "");
            continue;
        }
        // A visit that drew a missing screen names that one; any other names the set's.
        if (log.find("end=no-screen") == std::string::npos || *c.folder == '@' ||
            std::string(c.folder).find("TEXT9") != std::string::npos) {
            EXPECT_NE(log.find(quoted), std::string::npos) << log;
        }
        const std::string early = "spinout: SPINOUT node=1 before the screen: " + told + "\n";
        if (c.before) {
            EXPECT_EQ(system.rfind(early, 0), 0u) << system;
        } else {
            EXPECT_EQ(system.find("before the screen"), std::string::npos) << system;
        }
        if (c.run == Run::kSysopsError) {
            EXPECT_NE(sysops_error.find(told), std::string::npos) << sysops_error;
        } else {
            EXPECT_EQ(callers.find("TEXT9"), std::string::npos) << callers;
            EXPECT_EQ(callers.find("spinout"), std::string::npos) << callers;
        }
    }
}

}  // namespace
