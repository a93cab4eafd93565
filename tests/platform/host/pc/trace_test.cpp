// The machine's trace (PC_TRACE): a program's register accesses and the line's events as
// named lines in order, the interrupt controllers, DOS's and the FOSSIL's calls; the file's
// mode, its bound and its name; and the built door traced end to end.
#include "platform/host/pc/trace.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "hw_fixture.h"
#include "platform/dos.h"
#include "platform/fossil_calls.h"
#include "platform/host/pc/dosfs.h"
#include "platform/host/pc/fossil.h"
#include "tools/support/bbs_tree.h"

namespace hwtest {
namespace {

namespace fs = std::filesystem;
using namespace uart;

// A scratch folder of this test, removed at its end.
struct Scratch {
    fs::path dir;
    Scratch() {
        std::random_device rd;
        do {
            dir = fs::temp_directory_path() / ("spin-trace-" + std::to_string(rd()));
        } while (!fs::create_directory(dir));
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A trace line's time and text: "12.345678 COM1 THR <- 41" is 12.345678 and the rest;
// false when it does not start with seconds and six decimals.
bool SplitStamp(const std::string& line, double& seconds, std::string& text) {
    const std::size_t dot = line.find('.');
    if (dot == std::string::npos || dot == 0 || line.size() < dot + 8 || line[dot + 7] != ' ')
        return false;
    for (std::size_t i = 0; i < dot + 7; ++i)
        if (i != dot && !std::isdigit(static_cast<unsigned char>(line[i]))) return false;
    seconds = std::stod(line.substr(0, dot + 7));
    text = line.substr(dot + 8);
    return true;
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

#ifndef _WIN32
// The file's POSIX permission bits (the Windows build has none to check).
unsigned ModeOf(const fs::path& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}
#endif

// The machine of a hardware test, traced from the start: the trace is there before the
// controllers and the UARTs are made, as InstallTrace puts it there.
class Traced : public Machine {
protected:
    void SetUp() override {
        host::ResetPc();
        pc = &host::ThePc();
        pc->SetVirtualClock(true);
        path = scratch.dir / "trace";
        pc->trace =
            std::make_unique<host::Trace>(path.string(), host::kTraceUart | host::kTracePic |
                                                             host::kTraceDos | host::kTraceFossil);
        host::InstallPics(*pc);
    }

    // The trace's lines so far without their times; each time is checked to be seconds
    // with six decimals, and never earlier than the one before.
    std::vector<std::string> Lines() {
        pc->trace->Flush();
        std::vector<std::string> lines;
        double last = 0;
        for (const std::string& line : SplitLines(ReadAll(path))) {
            double t = 0;
            std::string text;
            if (!SplitStamp(line, t, text)) {
                ADD_FAILURE() << "no time: " << line;
                continue;
            }
            EXPECT_GE(t, last) << line;
            last = t;
            lines.push_back(text);
        }
        return lines;
    }

    Scratch scratch;
    fs::path path;
};

TEST_F(Traced, AProgramsUartAccessesAndTheLinesEventsAreNamedInOrder) {
    host::ScriptedLine& caller = AddUart(host::UartKind::k16550A);
    Out(kLcr, kLcrDlab | 0x03);
    Out(kDll, 0x0C);
    Out(kDlm, 0x00);
    In(kDll);
    In(kDlm);
    Out(kLcr, 0x03);
    Out(kFcr, 0xC7);
    In(kIir);
    Out(kIer, 0x0F);
    In(kIer);
    Out(kMcr, 0x03);
    Out(kThr, 'A');
    In(kLsr);
    Out(kScr, 0x5A);
    In(kScr);
    caller.Wait(pc->Now()).Send("z").Carrier(false);
    Run(Chars(2, 12));
    In(kLsr);
    In(kRbr);
    In(kMsr);
    const std::vector<std::string> want = {
        "COM1 DCD on CTS on DSR on",  // the caller as the UART first sees it
        "COM1 LCR <- 83",
        "COM1 DLL <- 0C",
        "COM1 DLM <- 00",
        "COM1 DLL -> 0C",
        "COM1 DLM -> 00",
        "COM1 LCR <- 03",
        "COM1 FCR <- C7",
        "COM1 IIR -> C1",
        "COM1 IER <- 0F",
        "COM1 IER -> 0F",
        "COM1 MCR <- 03",
        "COM1 THR <- 41",
        "COM1 LSR -> 20",
        "COM1 SCR <- 5A",
        "COM1 SCR -> 5A",
        "COM1 received 7A",
        "COM1 DCD off",
        "COM1 LSR -> 61",
        "COM1 RBR -> 7A",
        "COM1 MSR -> 38",
    };
    EXPECT_EQ(Lines(), want);
}

TEST_F(Traced, ReceiveErrorsAndOverrunsAreSaidWithTheByte) {
    host::ScriptedLine& caller = AddUart(host::UartKind::k16450);
    Out(kLcr, 0x03);
    caller.Wait(pc->Now()).SendByte('p', kLsrParity).Send("ab");
    Run(Chars(4, 12));
    std::vector<std::string> lines = Lines();
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[2], "COM1 received 70 parity-error");
    EXPECT_EQ(lines[3], "COM1 received 61 overrun: the unread byte is lost");
    EXPECT_EQ(lines[4], "COM1 received 62 overrun: the unread byte is lost");
}

TEST_F(Traced, InterruptsAreRaisedDeliveredAndEndedAsTheControllersSeeThem) {
    AddUart(host::UartKind::k16450);
    platform::FarPtr entry = pc->AddHostHandler([this] {
        In(kIir);
        platform::PortOut(pic::kMasterCommand, pic::kNonSpecificEoi);
    });
    platform::SetVector(pic::kMasterVectorBase + 4, entry);
    platform::PortOut(pic::kMasterMask, 0xEB);  // IRQ 4 and the cascade
    Out(kMcr, kMcrOut2);
    Out(kIer, kIerThre);  // THR is empty: the request rises at once
    platform::PortIn(0x80);
    platform::PortIn(pic::kMasterMask);
    // A line nobody hooked: the BIOS's handler takes it.
    platform::PortOut(pic::kSlaveMask, 0xFE);
    pc->pics->SetSource(pc->pics->Connect(8), true);
    platform::PortIn(0x80);
    const std::vector<std::string> want = {
        "COM1 DCD on CTS on DSR on",
        "PIC1 IMR <- EB",
        "COM1 MCR <- 08",
        "COM1 IER <- 02",
        "IRQ4 raised",
        "IRQ4 delivered: vector 0C",
        "IRQ4 lowered",  // a read is named once done, after what it caused
        "COM1 IIR -> 02",
        "PIC1 EOI",
        "PIC1 IMR -> EB",
        "PIC2 IMR <- FE",
        "IRQ8 raised",
        "IRQ8 delivered: vector 70",
        "IRQ8 not hooked: the BIOS's default handler takes it",
    };
    EXPECT_EQ(Lines(), want);
}

TEST_F(Traced, DosFileCallsShowTheNameAndTheResult) {
    host::MachineConfig settings;
    settings.drives['C'] = scratch.dir.string();
    host::InstallDos(*pc, settings);
    std::ofstream(scratch.dir / "NOTE.TXT") << "hello";
    platform::DosHandle h = 0, n = 0;
    std::uint16_t done = 0;
    char buffer[16];
    platform::DosOpen("C:\\note.txt", platform::kOpenRead, h);
    platform::DosRead(h, buffer, sizeof buffer, done);
    platform::DosWrite(h, "x", 1, done);
    platform::DosClose(h);
    platform::DosClose(h);
    platform::DosOpen("C:\\NOSUCH\\FILE", platform::kOpenRead, n);
    platform::DosCreate("C:\\NEW.DAT", 0, n);
    platform::DosWrite(n, "abc", 3, done);
    host::CloseDosFiles();
    const std::vector<std::string> want = {
        "DOS open C:\\note.txt mode 00 -> handle 5",
        "DOS read handle 5 16 bytes -> read 5",
        "DOS write handle 5 1 bytes -> error 5 (access denied)",
        "DOS close handle 5 -> ok",
        "DOS close handle 5 -> error 6 (invalid handle)",
        "DOS open C:\\NOSUCH\\FILE mode 00 -> error 3 (path not found)",
        "DOS create C:\\NEW.DAT attributes 00 -> handle 5",
        "DOS write handle 5 3 bytes -> written 3",
    };
    EXPECT_EQ(Lines(), want);
}

TEST_F(Traced, FossilCallsShowTheFunctionItsArgumentAndTheAnswer) {
    host::AddFossilPort(*pc, 0, std::make_unique<host::ScriptedLine>());
    auto call = [](std::uint8_t ah, std::uint8_t al, std::uint16_t dx) {
        platform::Regs r;
        r.ax = platform::Regs::Pair(ah, al);
        r.dx = dx;
        platform::BiosCall(fossil::kInterrupt, r);
    };
    call(fossil::kInit, 0, 0);
    call(fossil::kStatus, 0, 0);
    call(fossil::kSendWait, 'A', 0);
    call(fossil::kInit, 0, 1);
    const std::vector<std::string> want = {
        "FOSSIL COM1 04h init -> AX=1954",
        "FOSSIL COM1 03h status -> AX=60B8",
        "FOSSIL COM1 01h send AL=41 -> AX=20B8",
        "FOSSIL COM2 04h init -> not served",
    };
    EXPECT_EQ(Lines(), want);
}

TEST(TraceFile, StopsAtItsBoundWithALastLineSayingSo) {
    Scratch scratch;
    const fs::path path = scratch.dir / "trace";
    constexpr std::uint64_t kBound = 4096;
    {
        host::Trace trace(path.string(), host::kTraceUart, kBound);
        for (int i = 0; i < 1000; ++i)
            trace.Line(host::Nanos(i) * 1000, "COM1 THR <- %02X", i & 0xFF);
    }
    const std::string text = ReadAll(path);
    EXPECT_LE(text.size(), kBound);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    std::vector<std::string> lines = SplitLines(text);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.back().substr(lines.back().find(' ') + 1),
              "trace stopped at its limit of 4096 bytes");
    // Every line before it is whole, in order, and the lines after the stop are not there.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        char want[32];
        std::snprintf(want, sizeof want, "COM1 THR <- %02X", static_cast<unsigned>(i & 0xFF));
        EXPECT_EQ(lines[i].substr(lines[i].find(' ') + 1), want);
    }
    EXPECT_GT(text.size(), kBound - 2 * host::Trace::kLongestLine);
}

#ifndef _WIN32
// POSIX file modes: the Windows build leaves the file to its folder's access rights.
TEST(TraceFile, IsTheOwnersAloneAndStartsEmpty) {
    Scratch scratch;
    struct Case {
        const char* what;
        bool exists;
        unsigned mode;  // of the file that is there before
    };
    const Case cases[] = {
        {"a new file", false, 0},
        {"a world-readable file of an earlier run", true, 0644},
        {"a file anyone may write", true, 0666},
    };
    const mode_t umask_was = umask(0);  // the mode is the trace's own, not the umask's
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = scratch.dir / "trace";
        fs::remove(path);
        if (c.exists) {
            std::ofstream(path) << "what the caller typed last time\n";
            chmod(path.c_str(), c.mode);
        }
        {
            host::Trace trace(path.string(), host::kTraceUart);
            EXPECT_EQ(ModeOf(path), 0600u);
            trace.Line(0, "COM1 THR <- 41");
        }
        EXPECT_EQ(ModeOf(path), 0600u);
        EXPECT_EQ(ReadAll(path), "0.000000 COM1 THR <- 41\n");
    }
    umask(umask_was);
}

#endif

TEST(TraceFile, AFileThatCannotBeOpenedIsAnErrorNamingTheSetting) {
    Scratch scratch;
    const std::string path = (scratch.dir / "no-such-folder" / "trace").string();
    try {
        host::Trace trace(path, host::kTraceUart);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("PC_TRACE"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
}

TEST(TraceSetting, NamesTheDevicesAndTheFileWithTheNode) {
    struct Case {
        const char* value;
        int node;
        std::uint8_t devices;
        const char* path;
    };
    const Case cases[] = {
        {"uart:/tmp/trace", 1, host::kTraceUart, "/tmp/trace"},
        {"UART,pic:/tmp/trace.%n", 7, host::kTraceUart | host::kTracePic, "/tmp/trace.7"},
        {"dos,fossil:node%n/%n.log", 12, host::kTraceDos | host::kTraceFossil, "node12/12.log"},
        {"all:/tmp/t", 1, host::kTraceUart | host::kTracePic | host::kTraceDos | host::kTraceFossil,
         "/tmp/t"},
        {"uart:/tmp/100%%-%n", 0, host::kTraceUart, "/tmp/100%-0"},
        {"uart:/tmp/a%b:c", 3, host::kTraceUart, "/tmp/a%b:c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        host::TraceSetting setting;
        std::string why;
        ASSERT_TRUE(host::ParseTraceSetting(c.value, c.node, setting, why)) << why;
        EXPECT_EQ(setting.devices, c.devices);
        EXPECT_EQ(setting.path, c.path);
    }
}

TEST(TraceSetting, ABadValueIsAnErrorNamingTheSetting) {
    for (const char* value : {"uart", "/tmp/trace", "usb:/tmp/t", "uart,:/tmp/t", ":/tmp/t",
                              "uart:", "uart;pic:/tmp/t"}) {
        SCOPED_TRACE(value);
        host::TraceSetting setting;
        std::string why;
        EXPECT_FALSE(host::ParseTraceSetting(value, 1, setting, why));
        EXPECT_EQ(why.rfind("PC_TRACE: ", 0), 0u) << why;
        EXPECT_EQ(setting.devices, 0);
    }
}

// The built door with PC_TRACE=uart on a file: line: what the THR lines carry is exactly
// what the caller got, the caller's key is there as it came in, and without the setting
// the caller gets the same bytes and no trace file appears.
TEST(TracedDoor, TheThrLinesCarryExactlyTheCallersBytes) {
    spintest::BbsTree tree;
    tree.info.SetFlag(door::info::kLocalMode, false);
    tree.Write();
    tree.AddScreen("LOFF.PCB",
                   "@X1FA traced screen \xB0\xB1\xB2 and colours\r\n\x01"
                   "@X0EAfter the pause\r\n");
    auto run = [&](const std::string& caller_file, const std::string& trace) {
        std::map<std::string, std::string> env = {
            {"PC_COM1", "file:" + (tree.root / caller_file).string()},
            {"PC_COM1_INPUT", "wait:1 space"}};
        // With the door log on, the host's exit steps are set up before the machine is:
        // they run after it has gone, and the trace's step must not look for it then.
        if (!trace.empty()) {
            env["PC_TRACE"] = trace;
            env["PC_LOG"] = (tree.root / "door.log").string();
        }
        auto r = spintest::RunDoor(tree, "spinout", {"1", "C:\\BBS\\TEXT1\\", "1"}, env);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return tree.ReadFile(caller_file);
    };
    const std::string traced = run("traced.bin", "uart:" + (tree.root / "trace.%n").string());
    const fs::path trace = tree.root / "trace.1";
    ASSERT_TRUE(fs::exists(trace));
#ifndef _WIN32
    EXPECT_EQ(ModeOf(trace), 0600u);
#endif
    std::string thr;
    bool space_came_in = false;
    const std::string written = "COM1 THR <- ";
    for (const std::string& line : SplitLines(ReadAll(trace))) {
        double t = 0;
        std::string text;
        ASSERT_TRUE(SplitStamp(line, t, text)) << line;
        if (text.rfind(written, 0) == 0 && text.size() == written.size() + 2)
            thr += static_cast<char>(std::stoi(text.substr(written.size()), nullptr, 16));
        if (text == "COM1 received 20") space_came_in = true;
    }
    EXPECT_NE(traced.find("After the pause"), std::string::npos);
    EXPECT_EQ(thr, traced);
    EXPECT_TRUE(space_came_in);

    fs::remove(trace);
    EXPECT_EQ(run("plain.bin", ""), traced);
    EXPECT_FALSE(fs::exists(trace));
}

#ifndef _WIN32
// SPINOUT killed by SIGINT at its Pause prompt: the fatal-signal path writes what the
// trace held (far less than its buffer, so nothing had been written before), the THR lines
// up to the prompt, each line whole.
TEST(TracedDoor, AFatalSignalStillLeavesTheTrace) {
    spintest::BbsTree tree;
    tree.info.SetFlag(door::info::kLocalMode, false);
    tree.Write();
    tree.AddScreen("LOFF.PCB", "Before the pause\r\n\x01");
    const fs::path caller = tree.root / "caller.bin", trace = tree.root / "trace";
    const pid_t door = fork();
    ASSERT_GE(door, 0);
    if (door == 0) {
        // The real clock: the door waits at its prompt until the signal comes.
        ::setenv("PC_DRIVE_C", tree.root.c_str(), 1);
        ::setenv("SYSTEM", "C:\\BBS\\", 1);
        ::setenv("PC_COM1", ("file:" + caller.string()).c_str(), 1);
        ::setenv("PC_TRACE", ("uart:" + trace.string()).c_str(), 1);
        ::setenv("PC_SCREEN", (tree.root / "screen").c_str(), 1);
        ::setenv("PC_TERMINAL", "none", 1);
        ::unsetenv("PC_SPEED");
        const std::string program = spintest::ProgramFolder() + "/spinout";
        execl(program.c_str(), "spinout", "1", "C:\\BBS\\TEXT1\\", "1",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (ReadAll(caller).find("Space to Resume") == std::string::npos &&
           std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    kill(door, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(door, &status, 0), door);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;

    const std::string text = ReadAll(trace);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    std::string thr;
    const std::string written = "COM1 THR <- ";
    for (const std::string& line : SplitLines(text)) {
        double t = 0;
        std::string rest;
        ASSERT_TRUE(SplitStamp(line, t, rest)) << line;
        if (rest.rfind(written, 0) == 0)
            thr += static_cast<char>(std::stoi(rest.substr(written.size()), nullptr, 16));
    }
    EXPECT_NE(thr.find("Before the pause"), std::string::npos);
    EXPECT_NE(thr.find("Space to Resume"), std::string::npos);
    const std::string got = ReadAll(caller);
    EXPECT_EQ(thr.substr(0, got.size()), got) << "the caller got what the trace says went out";
}

#endif

}  // namespace
}  // namespace hwtest
