// The door programs started with a drop file as their fourth argument, as processes: the
// caller each format describes, in files as BBSes write them, reaches the status panel and
// the line, without SYSTEM or the node's records; a missing, short or not understood file
// ends the door with a message; nothing is written back; a fourth argument that names no
// drop file is ignored.
#include "door/dropfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "door/records.h"
#include "tools/support/bbs_tree.h"

namespace {

namespace fs = std::filesystem;
using spintest::BbsTree;
using spintest::RunDoor;

const std::string kText1 = "C:\\BBS\\TEXT1\\";
// Text, the pause prompt (Ctrl-A), more text: a remote door waits there until the caller
// hangs up.
const std::string kScreen =
    "@X0FHello caller@X07\r\nfirst part\r\n\x01"
    "second part\r\n";

std::string Lines(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\r\n";
    return out;
}

// A DOOR.SYS of the 52-line form for a caller on `port`.
std::string DoorSys52(const std::string& port, const std::string& graphics) {
    std::vector<std::string> l = {
        port,       "2400",         "8",          "1",        "19200",    "Y",      "Y",   "Y",
        "Y",        "Ada Lovelace", "London, UK", "555 0100", "555 0101", "SECRET", "110", "12",
        "03/14/88", "7560",         "126",        graphics,   "21"};
    while (l.size() < 52) l.push_back("0");
    return Lines(l);
}

std::string Door32(const std::string& type, const std::string& handle,
                   const std::string& emulation) {
    return Lines({type, handle, "38400", "Some BBS 2.0", "7", "Grace Hopper", "amazing grace", "50",
                  "42", emulation, "1"});
}

std::string DorInfo(const std::string& port, const std::string& graphics,
                    const std::string& minutes = "60") {
    return Lines({"Spin Cycle BBS", "Sys", "Op", port, "9600 BAUD,N,8,1", "0", "ALAN", "TURING",
                  "Wilmslow", graphics, "10", minutes, "-1"});
}

// A CHAIN.TXT as the BBS's documentation shows it (32 lines): `remote` on line 15, the
// seconds left with their fraction, the caller's speed and the system's COM port.
std::string Chain(const std::string& ansi, const std::string& remote, const std::string& baud,
                  const std::string& com) {
    return Lines({"1",
                  "MRBILL",
                  "Bill Smith",
                  "",
                  "21",
                  "M",
                  "16097.00",
                  "05/19/89",
                  "80",
                  "25",
                  "30",
                  "0",
                  "0",
                  ansi,
                  remote,
                  "2225.78",
                  "F:\\WWIV\\GFILES\\",
                  "F:\\WWIV\\DATA\\",
                  "890519.LOG",
                  baud,
                  com,
                  "MrBill's Abode",
                  "MrBill",
                  "83680",
                  "554",
                  "5050",
                  "22",
                  "42",
                  "1",
                  "8N1",
                  "19200",
                  "7400"});
}

// A CALLINFO.BBS of 36 lines: the speed code on line 2, LOCAL or REMOTE on 28, the COM
// port on 29.
std::string CallInfo(const std::string& code, const std::string& graphics, const std::string& where,
                     const std::string& com) {
    return Lines({"Jim Harrer",
                  code,
                  "Bakersfield, CA",
                  "1000",
                  "120",
                  graphics,
                  "WCATIS#1",
                  "1",
                  "0",
                  "12:44",
                  "12:44 05/08/89",
                  "ABCDEFGHIJKLMNOYZ",
                  "0",
                  "100",
                  "0",
                  "10",
                  "555-555-5555",
                  "05/08/89 12:44",
                  "NOVICE",
                  "All",
                  "04/24/89",
                  "190",
                  "21",
                  "808",
                  "0",
                  "2",
                  "8",
                  where,
                  com,
                  "06/26/58",
                  "38400",
                  "FALSE",
                  "Normal Connection",
                  "05/08/89 13:44",
                  "1",
                  "0"});
}

// An SFDOORS.DAT of its 32 lines, or the first `count` of them.
std::string SfDoors(const std::string& baud, const std::string& com, const std::string& ansi,
                    std::size_t count = 32) {
    std::vector<std::string> l = {"7",        "Grace Hopper",
                                  "COBOL",    "Grace",
                                  baud,       com,
                                  "60",       "45000",
                                  "C:\\SF\\", ansi,
                                  "50",       "3",
                                  "12",       "90",
                                  "44000",    "0",
                                  "FALSE",    "FALSE",
                                  "TRUE",     "38400",
                                  "TRUE",     "1",
                                  "1",        "1",
                                  "20",       "0",
                                  "512000",   "0",
                                  "150",      "2048",
                                  "555-0100", "Arlington, VA"};
    l.resize(count);
    return Lines(l);
}

// An EXITINFO.BBS of RemoteAccess version 2 (2363 bytes) or 1 (1868): its user record at
// byte 241 with the name, location, attributes and security level, and the time limit.
std::string ExitInfo(int version, bool ansi, int security, int minutes) {
    const bool v2 = version == 2;
    std::string bytes(v2 ? 2363 : 1868, '\0');
    auto text = [&](std::size_t at, const std::string& s) {
        bytes[at] = static_cast<char>(s.size());
        bytes.replace(at + 1, s.size(), s);
    };
    auto word = [&](std::size_t at, int v) {
        bytes[at] = static_cast<char>(v & 0xFF);
        bytes[at + 1] = static_cast<char>(v >> 8);
    };
    bytes[0] = static_cast<char>(0x60);  // 9600 bit/s, a word
    bytes[1] = static_cast<char>(0x25);
    text(241, "Andrew Milner");
    text(277, "Perth, WA");
    bytes[v2 ? 675 : 360] = static_cast<char>(ansi ? 0x0E : 0x06);  // more, clear, ANSI
    word(v2 ? 691 : 373, security);
    word(v2 ? 1293 : 435, minutes);
    return bytes;
}

// Every file under the tree, so that a test sees what the door wrote.
std::set<std::string> Files(const BbsTree& tree) {
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(tree.root))
        if (e.is_regular_file()) out.insert(fs::relative(e.path(), tree.root).string());
    return out;
}

TEST(DropFileName, NamesTheFormatInAnyCaseAfterAnyFolder) {
    using door::DropFormat;
    struct Case {
        const char* path;
        DropFormat format;
    };
    const Case kCases[] = {
        {"DOOR32.SYS", DropFormat::kDoor32},
        {"/home/bbs/node1/door32.sys", DropFormat::kDoor32},
        {"C:\\BBS\\NODE1\\Door.Sys", DropFormat::kDoorSys},
        {"C:DOOR.SYS", DropFormat::kDoorSys},
        {"C:\\BBS\\DORINFO1.DEF", DropFormat::kDorInfo},
        {"dorinfoa.def", DropFormat::kDorInfo},
        {"DORINFO.DEF", DropFormat::kDorInfo},
        {"/bbs/DORINFO12.DEF", DropFormat::kDorInfo},
        {"C:\\WWIV\\TEMP\\CHAIN.TXT", DropFormat::kChain},
        {"callinfo.bbs", DropFormat::kCallInfo},
        {"/sf/SfDoors.Dat", DropFormat::kSfDoors},
        {"C:\\RA\\EXITINFO.BBS", DropFormat::kExitInfo},
        {"CHAIN1.TXT", DropFormat::kNone},
        {"EXITINFO.DEF", DropFormat::kNone},
        {"C:\\BBS\\DOOR32.SYS\\", DropFormat::kNone},
        {"DOOR32.TXT", DropFormat::kNone},
        {"XDOOR.SYS", DropFormat::kNone},
        {"DOOR.SYSX", DropFormat::kNone},
        {"DORINFO1234.DEF", DropFormat::kNone},
        {"DORINFO-.DEF", DropFormat::kNone},
        {"/home/bbs/door32.sys.bak", DropFormat::kNone},
        {"", DropFormat::kNone},
    };
    for (const Case& c : kCases) EXPECT_EQ(door::DropFormatOf(c.path), c.format) << c.path;
}

struct LocalCase {
    const char* what;
    const char* file;  // relative to drive C:
    bool host_path;    // passed as the host's path, else as C:\ + file with backslashes
    std::string bytes;
    const char* row1[3];  // name, "SecLvl:[...]", "Left: ..."
    const char* row2;     // the second status text
    char ansi_flag;       // 'A' for an ANSI caller, 'a' for plain text
    // The text file the BBS writes beside a record, when the format has one.
    const char* beside_file = nullptr;
    std::string beside_bytes = {};
};

const LocalCase kLocalCases[] = {
    {"door32 host path",
     "node1/door32.sys",
     true,
     Door32("0", "0", "1"),
     {"Grace Hopper", "SecLvl:[50 ]", "Left: 42 "},
     "amazing grace",
     'A'},
    {"door32 plain text",
     "NODE1/DOOR32.SYS",
     false,
     Door32("0", "0", "0"),
     {"Grace Hopper", "SecLvl:[50 ]", "Left: 42 "},
     "amazing grace",
     'a'},
    {"door.sys 52 lines",
     "NODE2/DOOR.SYS",
     false,
     DoorSys52("COM0:", "GR"),
     {"Ada Lovelace", "SecLvl:[110]", "Left: 126 "},
     "London, UK",
     'A'},
    // The original 31-line form; line 18 holds no number, so the minutes of line 19 count,
    // and a security level beyond the panel's byte shows as 255.
    {"door.sys 31 lines",
     "node2/door.sys",
     true,
     Lines({"COM0",     "0",         "8",       "1",  "N",  "Y",  "Y",     "Y",
            "Y",        "Bob Sysop", "Nowhere", "1",  "2",  "PW", "32767", "1",
            "01/01/90", "",          "30",      "NG", "24", "N",  "",      "",
            "01/01/99", "1",         "X",       "0",  "0",  "0",  "9999"}),
     {"Bob Sysop", "SecLvl:[255]", "Left: 30 "},
     "Nowhere",
     'a'},
    {"dorinfo plain text",
     "NODE3/DORINFO1.DEF",
     false,
     DorInfo("COM0", "0"),
     {"ALAN TURING", "SecLvl:[10 ]", "Left: 60 "},
     "Wilmslow",
     'a'},
    // Graphics 1 (most BBSes) and 2 (the older convention) both mean ANSI; LF-only lines.
    {"dorinfo lf lines",
     "node3/dorinfo1.def",
     true,
     "Spin Cycle BBS\nSys\nOp\nCOM0\n0 BAUD,N,8,1\n0\nALAN\n\nWilmslow\n2\n10\n5\n-1\n",
     {"ALAN ", "SecLvl:[10 ]", "Left: 5 "},
     "Wilmslow",
     'A'},
    // At the local console line 21 still names the BBS's port: line 15 makes it local.
    // 2225.78 seconds are 37 minutes; the alias is the second text.
    {"chain local console",
     "WWIV/TEMP/CHAIN.TXT",
     false,
     Chain("1", "0", "KB", "2"),
     {"Bill Smith", "SecLvl:[30 ]", "Left: 37 "},
     "MRBILL",
     'A'},
    // Nor is the port line of a local call read at all.
    {"chain local console, any port line",
     "WWIV/CHAIN.TXT",
     false,
     Chain("1", "0", "KB", "none"),
     {"Bill Smith", "SecLvl:[30 ]", "Left: 37 "},
     "MRBILL",
     'A'},
    {"callinfo local, any port line",
     "WC/CALLINFO.BBS",
     false,
     CallInfo("5", "COLOR", "LOCAL", "MODEM"),
     {"Jim Harrer", "SecLvl:[255]", "Left: 120 "},
     "Bakersfield, CA",
     'A'},
    {"chain plain lf lines",
     "wwiv/temp/chain.txt",
     true,
     [] {
         std::string b = Chain("0", "0", "KB", "0");
         b.erase(std::remove(b.begin(), b.end(), '\r'), b.end());
         return b;
     }(),
     {"Bill Smith", "SecLvl:[30 ]", "Left: 37 "},
     "MRBILL",
     'a'},
    // A security level beyond the panel's byte shows as 255; line 28 makes it local.
    {"callinfo local mono",
     "WC/CALLINFO.BBS",
     false,
     CallInfo("5", "MONO", "LOCAL", "COM0"),
     {"Jim Harrer", "SecLvl:[255]", "Left: 120 "},
     "Bakersfield, CA",
     'a'},
    {"callinfo color cr lines",
     "wc/callinfo.bbs",
     true,
     [] {
         std::string b = CallInfo("0", "COLOR", "LOCAL", "COM1");
         b.erase(std::remove(b.begin(), b.end(), '\n'), b.end());
         return b;
     }(),
     {"Jim Harrer", "SecLvl:[255]", "Left: 120 "},
     "Bakersfield, CA",
     'A'},
    {"sfdoors local, long form",
     "SF/SFDOORS.DAT",
     false,
     SfDoors("0", "1", "TRUE"),
     {"Grace Hopper", "SecLvl:[50 ]", "Left: 60 "},
     "Arlington, VA",
     'A'},
    // The older, shorter form ends before the city.
    {"sfdoors plain, short form",
     "sf/sfdoors.dat",
     true,
     SfDoors("0", "2", "FALSE", 24),
     {"Grace Hopper", "SecLvl:[50 ]", "Left: 60 "},
     "",
     'a'},
    // The record's name, location, security, time and ANSI; COM0 from the file beside it.
    {"exitinfo version 2",
     "RA/EXITINFO.BBS",
     false,
     ExitInfo(2, true, 100, 55),
     {"Andrew Milner", "SecLvl:[100]", "Left: 55 "},
     "Perth, WA",
     'A',
     "RA/DORINFO1.DEF",
     DorInfo("COM0", "0", "99")},
    {"exitinfo version 1, lower case",
     "ra/exitinfo.bbs",
     true,
     ExitInfo(1, false, 20, 15),
     {"Andrew Milner", "SecLvl:[20 ]", "Left: 15 "},
     "Perth, WA",
     'a',
     "ra/dorinfo1.def",
     DorInfo("COM0", "1", "99")},
};

TEST(DropFileCaller, EachFormatFillsTheStatusPanelWithoutSystemOrRecords) {
    for (const LocalCase& c : kLocalCases) {
        SCOPED_TRACE(c.what);
        BbsTree tree;  // no CONFIG.1, no NMDOOR.1
        tree.AddScreen("LOFF.PCB", "@X0FThe screen@X07\r\n");
        tree.WriteFile(c.file, c.bytes);
        if (c.beside_file) tree.WriteFile(c.beside_file, c.beside_bytes);
        std::string arg = (tree.root / c.file).string();
        if (!c.host_path) {
            arg = "C:\\" + std::string(c.file);
            std::replace(arg.begin(), arg.end(), '/', '\\');
        }
        auto before = Files(tree);
        auto r = RunDoor(tree, "spinout", {"1", kText1, "1", arg}, {{"SYSTEM", ""}});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        ASSERT_GE(r.screen.size(), 3u);
        const std::string& row1 = r.screen[0];
        EXPECT_EQ(row1.rfind(c.row1[0], 0), 0u) << row1;
        EXPECT_NE(row1.find(c.row1[1]), std::string::npos) << row1;
        EXPECT_NE(row1.find(c.row1[2]), std::string::npos) << row1;
        EXPECT_NE(row1.find(std::string("Flags:[") + c.ansi_flag), std::string::npos) << row1;
        EXPECT_EQ(r.screen[1].rfind(c.row2, 0), 0u) << r.screen[1];
        EXPECT_EQ(r.Attr(1, 1), 0x1F);  // the panel in white on blue
        EXPECT_NE(r.ScreenText().find("The screen"), std::string::npos) << r.ScreenText();
        auto after = Files(tree);
        after.erase("screen.txt"), after.erase("screen.txt.attr"), after.erase("stdout.txt"),
            after.erase("stderr.txt");
        EXPECT_EQ(after, before);
        EXPECT_EQ(tree.ReadFile(c.file), c.bytes);
        if (c.beside_file) {
            EXPECT_EQ(tree.ReadFile(c.beside_file), c.beside_bytes);
        }
    }
}

struct RemoteCase {
    const char* what;
    const char* file;
    std::string bytes;
    int com;    // the COM port the file names
    bool ansi;  // the caller's bytes carry escape sequences
    const char* beside_file = nullptr;
    std::string beside_bytes = {};
};

const RemoteCase kRemoteCases[] = {
    {"door.sys COM1", "NODE1/DOOR.SYS", DoorSys52("COM1:", "GR"), 1, true},
    {"door.sys COM2 plain", "NODE1/DOOR.SYS", DoorSys52("COM2:", "NG"), 2, false},
    {"door32 serial COM2", "NODE1/DOOR32.SYS", Door32("1", "2", "0"), 2, false},
    {"dorinfo COM1", "NODE1/DORINFO1.DEF", DorInfo("COM1", "1"), 1, true},
    {"chain COM2", "NODE1/CHAIN.TXT", Chain("1", "1", "2400", "2"), 2, true},
    {"chain COM1 plain", "NODE1/CHAIN.TXT", Chain("0", "1", "9600", "1"), 1, false},
    {"callinfo COM1", "NODE1/CALLINFO.BBS", CallInfo("3", "COLOR", "REMOTE", "COM1"), 1, true},
    {"sfdoors COM2 plain", "NODE1/SFDOORS.DAT", SfDoors("2400", "2", "FALSE"), 2, false},
    {"exitinfo COM2", "NODE1/EXITINFO.BBS", ExitInfo(2, true, 100, 55), 2, true,
     "NODE1/DORINFO1.DEF", DorInfo("COM2", "0")},
};

// The caller hangs up at the pause prompt: the door ends through its exit step, which
// writes no record for a drop-file caller.
TEST(DropFileCaller, RemoteCallerOnTheNamedPortAndNothingWrittenBack) {
    for (const RemoteCase& c : kRemoteCases) {
        SCOPED_TRACE(c.what);
        BbsTree tree;
        tree.AddScreen("LOFF.PCB", kScreen);
        tree.WriteFile(c.file, c.bytes);
        if (c.beside_file) tree.WriteFile(c.beside_file, c.beside_bytes);
        fs::path caller = tree.root / "caller.bin";
        std::string port = "PC_COM" + std::to_string(c.com);
        auto before = Files(tree);
        std::string arg = "C:\\" + std::string(c.file);
        std::replace(arg.begin(), arg.end(), '/', '\\');
        auto r = RunDoor(tree, "spinout", {"1", kText1, "1", arg},
                         {{"SYSTEM", ""},
                          {port, "file:" + caller.string()},
                          {port + "_INPUT", "wait:2 hangup"}});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        std::string bytes = tree.ReadFile("caller.bin");
        EXPECT_NE(bytes.find("Hello caller"), std::string::npos) << bytes;
        EXPECT_EQ(bytes.find("second part"), std::string::npos);
        EXPECT_EQ(bytes.find('\x1b') != std::string::npos, c.ansi) << bytes;
        auto after = Files(tree);
        after.erase("screen.txt"), after.erase("screen.txt.attr"), after.erase("stdout.txt"),
            after.erase("stderr.txt");
        after.erase("caller.bin");
        EXPECT_EQ(after, before);
        EXPECT_EQ(tree.ReadFile(c.file), c.bytes);
        if (c.beside_file) {
            EXPECT_EQ(tree.ReadFile(c.beside_file), c.beside_bytes);
        }
    }
}

TEST(DropFileCaller, SysopExitKeyWritesNoRecordEither) {
    BbsTree tree;
    tree.AddScreen("LOFF.PCB", kScreen);
    tree.WriteFile("NODE1/DOOR32.SYS", Door32("0", "0", "1"));
    auto before = Files(tree);
    auto r = RunDoor(tree, "spinout", {"1", kText1, "1", "C:\\NODE1\\DOOR32.SYS"},
                     {{"SYSTEM", ""}, {"PC_KEYS", "wait:1 alt-x"}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.ScreenText().find("first part"), std::string::npos) << r.ScreenText();
    auto after = Files(tree);
    after.erase("screen.txt"), after.erase("screen.txt.attr"), after.erase("stdout.txt"),
        after.erase("stderr.txt");
    EXPECT_EQ(after, before);
}

struct FailureCase {
    const char* what;
    const char* file;  // C:\ + this, written unless bytes is none
    std::optional<std::string> bytes;
    std::vector<std::string> message;  // lines of the local screen after the banner
};

const FailureCase kFailures[] = {
    {"missing",
     "NODE1/DOOR.SYS",
     std::nullopt,
     {"\u25A0 Drop file not found: C:\\NODE1\\DOOR.SYS"}},
    // 83 characters: too long for DOS, so refused whole rather than cut to another name.
    {"path too long",
     "DEEPDIR1/DEEPDIR2/DEEPDIR3/DEEPDIR4/DEEPDIR5/DEEPDIR6/DEEPDIR7/DEEPDIR8/DOOR.SYS",
     "COM0:\r\n",
     {"\u25A0 Drop file not found: C:\\DEEPDIR1\\"}},
    {"empty",
     "NODE1/DORINFO1.DEF",
     "",
     {"\u25A0 Drop file too short: C:\\NODE1\\DORINFO1.DEF",
      "\u25A0 It ends after line 0; the door reads a DORINFOn.DEF up to line 12"}},
    {"door32 short",
     "NODE1/DOOR32.SYS",
     "0\r\n0\r\n38400\r\nBBS\r\n1\r\nName\r\nalias\r\n10\r\n60\r\n",
     {"\u25A0 Drop file too short: C:\\NODE1\\DOOR32.SYS",
      "\u25A0 It ends after line 9; the door reads a DOOR32.SYS up to line 10"}},
    {"door32 comm type",
     "NODE1/DOOR32.SYS",
     "3\r\n0\r\n",
     {"\u25A0 Drop file not understood: C:\\NODE1\\DOOR32.SYS",
      "\u25A0 Line 1: the comm type is not 0 (local), 1 (COM port) or 2 (telnet)"}},
    {"door32 com port",
     "NODE1/DOOR32.SYS",
     "1\r\n9\r\n",
     {"\u25A0 Drop file not understood: C:\\NODE1\\DOOR32.SYS",
      "\u25A0 Line 2: the door drives COM1 to COM8 (COM0 is a local call)"}},
    // Far past any field: the reading stops there, however long the file.
    {"door32 line longer than any field",
     "NODE1/DOOR32.SYS",
     "2\r\n1234567890123456789012345678901234567890123456789012345678901234567890123456789"
     "0123456789012345678901234567890123456789012345678901234567890123456789012345678901234"
     "5678901234567890123456789012345678901234567890123456789012345678901234567890123456789"
     "01234567890\r\n",
     {"\u25A0 Drop file not understood: C:\\NODE1\\DOOR32.SYS",
      "\u25A0 Line 2: longer than any line of the format"}},
    {"door.sys port",
     "NODE1/DOOR.SYS",
     "MODEM\r\n",
     {"\u25A0 Drop file not understood: C:\\NODE1\\DOOR.SYS",
      "\u25A0 Line 1: the COM port is not COM0 (local) to COM8"}},
    {"chain remote flag",
     "NODE1/CHAIN.TXT",
     "1\r\nA\r\nB\r\n\r\n2\r\nM\r\n0\r\n01/01/90\r\n80\r\n25\r\n10\r\n0\r\n0\r\n1\r\n2\r\n",
     {"\u25A0 Drop file not understood: C:\\NODE1\\CHAIN.TXT",
      "\u25A0 Line 15: the remote flag is not 1 (remote) or 0 (local)"}},
    {"chain seconds",
     "NODE1/CHAIN.TXT",
     "1\r\nA\r\nB\r\n\r\n2\r\nM\r\n0\r\n01/01/90\r\n80\r\n25\r\n10\r\n0\r\n0\r\n1\r\n1\r\n"
     "ten\r\n",
     {"\u25A0 Drop file not understood: C:\\NODE1\\CHAIN.TXT",
      "\u25A0 Line 16: the seconds left are no number"}},
    // A remote caller on a port the door does not drive; the same file at the local console
    // is a local call.
    {"chain com port",
     "NODE1/CHAIN.TXT",
     "1\r\nA\r\nB\r\n\r\n2\r\nM\r\n0\r\n01/01/90\r\n80\r\n25\r\n10\r\n0\r\n0\r\n1\r\n1\r\n"
     "600\r\nG\r\nD\r\nL\r\n2400\r\n9\r\n",
     {"\u25A0 Drop file not understood: C:\\NODE1\\CHAIN.TXT",
      "\u25A0 Line 21: the door drives COM1 to COM8 (COM0 is a local call)"}},
    {"callinfo local or remote",
     "NODE1/CALLINFO.BBS",
     CallInfo("0", "MONO", "MODEM", "COM1"),
     {"\u25A0 Drop file not understood: C:\\NODE1\\CALLINFO.BBS",
      "\u25A0 Line 28: the call is not LOCAL or REMOTE"}},
    {"callinfo line longer than 255 characters",
     "NODE1/CALLINFO.BBS",
     std::string(300, 'J') + "\r\n0\r\n",
     {"\u25A0 Drop file not understood: C:\\NODE1\\CALLINFO.BBS",
      "\u25A0 Line 1: longer than any line of the format"}},
    {"sfdoors speed",
     "NODE1/SFDOORS.DAT",
     SfDoors("fast", "1", "TRUE"),
     {"\u25A0 Drop file not understood: C:\\NODE1\\SFDOORS.DAT",
      "\u25A0 Line 5: the speed is no number (0 is a local call)"}},
    {"sfdoors short",
     "NODE1/SFDOORS.DAT",
     SfDoors("0", "1", "TRUE", 10),
     {"\u25A0 Drop file too short: C:\\NODE1\\SFDOORS.DAT",
      "\u25A0 It ends after line 10; the door reads a SFDOORS.DAT up to line 11"}},
    // The record has no COM port: alone it is not understood.
    {"exitinfo alone",
     "NODE1/EXITINFO.BBS",
     ExitInfo(2, true, 100, 55),
     {"\u25A0 Drop file not understood: C:\\NODE1\\EXITINFO.BBS",
      "\u25A0 There is no DORINFOn.DEF beside it"}},
    {"exitinfo size",
     "NODE1/EXITINFO.BBS",
     std::string(1000, '\0'),
     {"\u25A0 Drop file not understood: C:\\NODE1\\EXITINFO.BBS",
      "\u25A0 It is 1000 bytes long, which no EXITINFO.BBS is"}},
    {"door.sys minutes",
     "NODE1/DOOR.SYS",
     "COM1:\r\n2400\r\n8\r\n1\r\n19200\r\nY\r\nY\r\nY\r\nY\r\nA\r\nB\r\n1\r\n2\r\nP\r\n10\r\n1\r\n"
     "01/01/90\r\n\r\nmany\r\nGR\r\n",
     {"\u25A0 Drop file not understood: C:\\NODE1\\DOOR.SYS",
      "\u25A0 Line 19: the minutes left are no number"}},
};

TEST(DropFileCaller, MissingShortOrNotUnderstoodEndsWithAMessage) {
    for (const FailureCase& c : kFailures) {
        SCOPED_TRACE(c.what);
        BbsTree tree;
        tree.Write();  // the node's records are there, and still not used
        tree.AddScreen("LOFF.PCB", kScreen);
        if (c.bytes) tree.WriteFile(c.file, *c.bytes);
        std::string arg = "C:\\" + std::string(c.file);
        std::replace(arg.begin(), arg.end(), '/', '\\');
        std::string nmdoor = tree.ReadFile(tree.NmdoorPath());
        auto r = RunDoor(tree, "spinout", {"1", kText1, "1", arg},
                         {{"PC_COM1", "file:" + (tree.root / "caller.bin").string()}});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        ASSERT_GE(r.screen.size(), 2 + c.message.size());
        EXPECT_EQ(r.screen[0].rfind("Spin Door Library", 0), 0u) << r.ScreenText();
        for (std::size_t i = 0; i < c.message.size(); ++i) {
            EXPECT_EQ(r.screen[2 + i].rfind(c.message[i], 0), 0u) << r.ScreenText();
            // A BBS that keeps its doors' standard error learns it too.
            EXPECT_NE(r.err.find(c.message[i]), std::string::npos) << r.err;
        }
        EXPECT_EQ(tree.ReadFile("caller.bin"), "");  // the port was never opened
        EXPECT_EQ(tree.ReadFile(tree.NmdoorPath()), nmdoor);
    }
}

// An EXITINFO.BBS takes its COM port from the node's own DORINFOn.DEF beside it (n 1 to
// 9, 0 for node 10, A to Z from node 11), else from DORINFO1.DEF: the caller's bytes go to
// the port of the file that counts.
TEST(DropFileCaller, ExitInfoTakesThePortFromTheNodesDorInfoElseTheFirstNodes) {
    struct Case {
        const char* node;
        std::vector<std::pair<const char*, const char*>> files;  // DORINFOn.DEF, its port
        int com;
    };
    const Case kCases[] = {
        {"8", {{"DORINFO8.DEF", "COM2"}, {"DORINFO1.DEF", "COM1"}}, 2},
        {"8", {{"DORINFO1.DEF", "COM1"}, {"DORINFO7.DEF", "COM2"}}, 1},
        {"10", {{"DORINFO0.DEF", "COM2"}, {"DORINFO1.DEF", "COM1"}}, 2},
        {"11", {{"dorinfoa.def", "COM2"}, {"DORINFO1.DEF", "COM1"}}, 2},
        {"36", {{"DORINFOZ.DEF", "COM2"}, {"DORINFO1.DEF", "COM1"}}, 2},
        {"37", {{"DORINFO1.DEF", "COM2"}}, 2},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string("node ") + c.node + ", " + c.files[0].first);
        BbsTree tree;
        tree.AddScreen("LOFF.PCB", kScreen);
        tree.WriteFile("RA/EXITINFO.BBS", ExitInfo(2, true, 100, 55));
        for (const auto& [name, port] : c.files)
            tree.WriteFile(std::string("RA/") + name, DorInfo(port, "1"));
        auto r = RunDoor(tree, "spinout", {c.node, kText1, "1", "C:\\RA\\EXITINFO.BBS"},
                         {{"SYSTEM", ""},
                          // (Not com1.bin: Windows opens COM1 itself for that name.)
                          {"PC_COM1", "file:" + (tree.root / "line1.bin").string()},
                          {"PC_COM1_INPUT", "wait:2 hangup"},
                          {"PC_COM2", "file:" + (tree.root / "line2.bin").string()},
                          {"PC_COM2_INPUT", "wait:2 hangup"}});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        const std::string used = tree.ReadFile(c.com == 1 ? "line1.bin" : "line2.bin");
        const std::string other = tree.ReadFile(c.com == 1 ? "line2.bin" : "line1.bin");
        EXPECT_NE(used.find("Hello caller"), std::string::npos) << used;
        EXPECT_EQ(other, "");
    }
}

// Arguments after the third that name no drop file change nothing: the node's records
// give the caller, as without them.
TEST(DropFileCaller, AFourthArgumentThatNamesNoDropFileIsIgnored) {
    for (const char* arg : {"C:\\NODE1\\CALLER.TXT", "/tmp/door32.sys.old", "-quiet"}) {
        SCOPED_TRACE(arg);
        BbsTree tree;
        tree.info.SetFlag(door::info::kStatusLineOn, true);
        tree.Write();
        tree.AddScreen("LOFF.PCB", "@X0FThe screen@X07\r\n");
        auto r = RunDoor(tree, "spinout", {"1", kText1, "1", arg, "more"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        ASSERT_FALSE(r.screen.empty());
        EXPECT_EQ(r.screen[0].rfind("ADA CALLER", 0), 0u) << r.ScreenText();
        EXPECT_NE(
            r.err.find("argument 4 '" + std::string(arg) + "' is ignored: it names no drop file"),
            std::string::npos)
            << r.err;
    }
}

// The sample BBS's drop-file nodes, as the README runs them (on a copy of the sample).
TEST(DropFileCaller, SampleNodesRunAsTheReadmeSays) {
    struct Node {
        const char* node;
        const char* drop;
        const char* name;
    };
    const Node kNodes[] = {{"2", "C:\\BBS\\NODE2\\DOOR32.SYS", "Grace Hopper"},
                           {"3", "C:\\BBS\\NODE3\\DOOR.SYS", "Ada Lovelace"},
                           {"4", "C:\\BBS\\NODE4\\DORINFO4.DEF", "ALAN TURING"},
                           {"5", "C:\\BBS\\NODE5\\CHAIN.TXT", "Katherine Johnson"},
                           {"6", "C:\\BBS\\NODE6\\CALLINFO.BBS", "Edsger Dijkstra"},
                           {"7", "C:\\BBS\\NODE7\\SFDOORS.DAT", "Margaret Hamilton"},
                           {"8", "C:\\BBS\\NODE8\\EXITINFO.BBS", "Dennis Ritchie"}};
    BbsTree tree;
    fs::copy(fs::path(SPIN_SOURCE_DIR) / "sample" / "BBS", tree.root / "BBS",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    for (const Node& n : kNodes) {
        SCOPED_TRACE(n.drop);
        auto r = RunDoor(tree, "spinout", {n.node, kText1, "3", n.drop}, {{"SYSTEM", ""}});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        ASSERT_FALSE(r.screen.empty());
        EXPECT_EQ(r.screen[0].rfind(n.name, 0), 0u) << r.ScreenText();
    }
}

}  // namespace
