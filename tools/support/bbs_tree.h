// Test support: a temporary BBS tree on drive C: and a runner that starts a built door
// program on it as a process, with the machine settings of the test.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "door/records.h"

namespace spintest {

// A scratch folder that is drive C:, holding C:\BBS\CONFIG.n, C:\BBS\NODE1\NMDOOR.n and
// the screens in C:\BBS\TEXT1\. The records start out as a local ANSI call on COM1.
struct BbsTree {
    std::filesystem::path root;
    door::BbsConfigRecord config;
    door::DoorInfoRecord info;

    BbsTree();
    ~BbsTree();
    BbsTree(const BbsTree&) = delete;
    BbsTree& operator=(const BbsTree&) = delete;

    // Writes CONFIG.n and NMDOOR.n from the records.
    void Write(int node = 1) const;
    void WriteFile(const std::string& relative, const std::string& bytes) const;
    std::string ReadFile(const std::string& relative) const;
    bool Exists(const std::string& relative) const;
    // A screen in C:\BBS\TEXT1\ (name such as "LOFF3.PCB").
    void AddScreen(const std::string& name, const std::string& bytes) const {
        WriteFile("BBS/TEXT1/" + name, bytes);
    }
    std::string NmdoorPath(int node = 1) const {
        return "BBS/NODE1/NMDOOR." + std::to_string(node);
    }
};

struct RunResult {
    int exit_code = -1;
    std::vector<std::string> screen;  // the 25 lines of the local screen (UTF-8)
    std::vector<std::string> attrs;   // the 25 lines of attribute hex digits
    std::string out, err;             // standard output and error
    // The screen's text as one string, lines joined with '\n' and trailing blanks cut.
    std::string ScreenText() const;
    // The attribute byte of the cell at row, column (1-based).
    int Attr(int row, int column) const;
};

// The folder of the built programs: SPIN_BIN when set (spincheck sets it to its own folder),
// else the build's bin folder, so a test program runs by itself from any folder.
std::string ProgramFolder();

// Runs build/bin/<program> (ProgramFolder()) with the arguments, on drive C: = tree.root, with
// SYSTEM=C:\BBS\ unless env says otherwise (an empty value unsets), the virtual clock,
// PC_SCREEN and PC_SYSLOG=off; env adds or replaces variables.
RunResult RunDoor(const BbsTree& tree, const std::string& program,
                  const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& env = {});

}  // namespace spintest
