// SPINOUT with a caller on each kind of live line, as processes on the real clock: the
// caller's programs (socat, telnet) connect on loopback, get the screen, answer the pause
// prompt, or hang up, which ends the door through its exit step with CarrierLost set.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "door/records.h"
#include "platform/host/lines/stream_line.h"
#include "platform/host/os/posix/fd.h"
#include "tests/platform/host/lines/live_door.h"
#include "tools/support/caller_screen.h"

namespace {

using namespace std::chrono_literals;
using linetest::Child;

// Text, then the pause prompt (Ctrl-A), then more text.
const std::string kScreen =
    "@X0FHello caller@X07\r\nfirst part\r\n\x01"
    "second part\r\n";

struct Caller {
    const char* name;
    const char* line;  // PC_COM1
    bool telnet;       // the client is telnet on a terminal, else socat on pipes
    // The machine settings of the port's driver: none for the UART; for the FOSSIL a line
    // without a UART, which the door reaches through the FOSSIL when no UART answers, or
    // first when the sysop asks for it.
    std::map<std::string, std::string> driver;
};
const std::map<std::string, std::string> kFossilOnly = {{"PC_FOSSIL", "1"},
                                                        {"PC_COM1_UART", "none"}};
std::map<std::string, std::string> Asked(std::map<std::string, std::string> env) {
    env["SPIN_FOSSIL"] = "1";
    return env;
}
void PrintTo(const Caller& caller, std::ostream* os) { *os << caller.name; }
const Caller kCallers[] = {{"tcp", "tcp-listen:0", false, {}},
                           {"telnet", "telnet-listen:0", true, {}},
                           {"tcp_fossil", "tcp-listen:0", false, kFossilOnly},
                           {"telnet_fossil_asked", "telnet-listen:0", true, Asked(kFossilOnly)}};

class DoorOnLine : public ::testing::TestWithParam<Caller> {
protected:
    void SetUp() override {
        if (linetest::DoorProgram().empty()) GTEST_SKIP() << "spinout is not built";
        if (!linetest::HaveProgram(GetParam().telnet ? "telnet" : "socat"))
            GTEST_SKIP() << "the client program is not installed";
        linetest::SetUpRemoteCall(tree, kScreen);
        door = linetest::StartDoor(tree, GetParam().line, GetParam().driver);
        int port = linetest::ListeningPort(*door);
        ASSERT_GT(port, 0) << door->Errors();
        std::string where = std::to_string(port);
        if (GetParam().telnet)
            caller = std::make_unique<Child>(std::vector<std::string>{"telnet", "127.0.0.1", where},
                                             std::map<std::string, std::string>{{"TERM", "ansi"}},
                                             "", true);
        else
            caller = std::make_unique<Child>(
                std::vector<std::string>{"socat", "-", "TCP:127.0.0.1:" + where});
        ASSERT_TRUE(caller->Started());
    }
    int CarrierLost() {
        std::string info = tree.ReadFile(tree.NmdoorPath());
        return info.size() > door::info::kCarrierLost
                   ? static_cast<unsigned char>(info[door::info::kCarrierLost])
                   : -1;
    }
    spintest::BbsTree tree;
    std::unique_ptr<Child> door, caller;
};

TEST_P(DoorOnLine, ScreenArrivesAndTheCallersKeyReachesThePausePrompt) {
    ASSERT_TRUE(caller->WaitFor("Space to Resume", 15s)) << caller->Output() << door->Errors();
    EXPECT_NE(caller->Output().find("Hello caller"), std::string::npos);
    EXPECT_NE(caller->Output().find("\x1b["), std::string::npos);  // colour codes as ANSI
    EXPECT_EQ(caller->Output().find("second part"), std::string::npos);
    caller->Write(" ");
    EXPECT_TRUE(caller->WaitFor("second part", 10s)) << caller->Output();
    EXPECT_EQ(door->Wait(15s), 0) << door->Errors();
    EXPECT_EQ(CarrierLost(), 0);
}

TEST_P(DoorOnLine, HangUpEndsTheDoorThroughItsExitStep) {
    ASSERT_TRUE(caller->WaitFor("Space to Resume", 15s)) << caller->Output() << door->Errors();
    caller->Kill(SIGKILL);
    caller->Wait(5s);
    EXPECT_EQ(door->Wait(15s), 0) << door->Errors();
    EXPECT_EQ(CarrierLost(), 1);
}

INSTANTIATE_TEST_SUITE_P(Lines, DoorOnLine, ::testing::ValuesIn(kCallers),
                         [](const auto& info) { return std::string(info.param.name); });

// A caller whose terminal speaks UTF-8, on telnet, with the line set to translate: the
// CP437 screen's box corners, lines and accents land in the right cells.
TEST(DoorOnTelnet, Utf8CallerSeesLineDrawingAndAccents) {
    if (linetest::DoorProgram().empty()) GTEST_SKIP() << "spinout is not built";
    if (!linetest::HaveProgram("telnet")) GTEST_SKIP() << "telnet is not installed";
    spintest::BbsTree tree;
    linetest::SetUpRemoteCall(tree,
                              "@CLS@\xDA\xC4\xC4\xBF caf\x82 \x81"
                              "ber\r\n\x01"
                              "done\r\n");
    auto door = linetest::StartDoor(tree, "telnet-listen:0", {{"PC_COM1_CHARSET", "utf-8"}});
    int port = linetest::ListeningPort(*door);
    ASSERT_GT(port, 0) << door->Errors();
    Child caller({"telnet", "127.0.0.1", std::to_string(port)},
                 {{"TERM", "ansi"}, {"LC_ALL", "C.UTF-8"}}, "", true);
    ASSERT_TRUE(caller.WaitFor("Space to Resume", 15s)) << caller.Output() << door->Errors();
    spintest::CallerScreen screen(spintest::CallerScreen::Kind::kUtf8);
    screen.Feed(caller.Output());
    EXPECT_EQ(screen.Row(1).substr(0, 14),
              "\xDA\xC4\xC4\xBF caf\x82 \x81"
              "ber")
        << caller.Output();
    EXPECT_NE(caller.Output().find("\xE2\x94\x8C\xE2\x94\x80"), std::string::npos)
        << "\xDA\xC4 as UTF-8";
    caller.Write(" ");
    EXPECT_TRUE(caller.WaitFor("done", 10s)) << caller.Output();
    EXPECT_EQ(door->Wait(15s), 0) << door->Errors();
}

// The BBS's side of a call on this host: it listens, the caller that `dial` starts on that
// port connects, and the BBS keeps the connected socket open for the door to inherit.
// -1 (error says why) when the call does not come.
template <class Dial>
int AnswerCall(Dial dial, std::string& error) {
    std::uint16_t port = 0;
    os::Handle listening = host::ListenOn("0", &port, error);
    if (!listening.Valid()) return -1;
    dial(std::to_string(port));
    int fd = os::Fd(host::AcceptOn(listening, error));
    os::Close(listening);
    if (fd >= 0) fcntl(fd, F_SETFD, 0);  // inherited by the door
    return fd;
}

// The BBS takes the line back: the door closed only its own copy of the connection.
void ExpectLineBackAtBbs(int fd, Child& caller) {
    const std::string back = "back at the BBS";
    EXPECT_EQ(write(fd, back.data(), back.size()), static_cast<ssize_t>(back.size()));
    EXPECT_TRUE(caller.WaitFor(back, 5s)) << caller.Output();
    close(fd);
}

TEST(DoorOnSocket, BbsHandsOverItsCallersConnection) {
    if (linetest::DoorProgram().empty()) GTEST_SKIP() << "spinout is not built";
    if (!linetest::HaveProgram("socat")) GTEST_SKIP() << "socat is not installed";
    spintest::BbsTree tree;
    linetest::SetUpRemoteCall(tree, kScreen);
    std::unique_ptr<Child> caller;
    std::string error;
    int fd = AnswerCall(
        [&](const std::string& port) {
            caller = std::make_unique<Child>(
                std::vector<std::string>{"socat", "-", "TCP:127.0.0.1:" + port});
        },
        error);
    ASSERT_GE(fd, 0) << error;
    auto door = linetest::StartDoor(tree, "socket:" + std::to_string(fd));
    ASSERT_TRUE(caller->WaitFor("Space to Resume", 15s)) << caller->Output() << door->Errors();
    caller->Write("\r");
    EXPECT_TRUE(caller->WaitFor("second part", 10s)) << caller->Output();
    EXPECT_EQ(door->Wait(15s), 0) << door->Errors();
    ExpectLineBackAtBbs(fd, *caller);
}

// A BBS on this host that writes DOOR32.SYS: comm type 2 and the connected socket's
// descriptor, no PC_COM1, no SYSTEM and no records. The caller is on telnet.
TEST(DoorOnSocket, Door32SysHandsOverATelnetCaller) {
    if (linetest::DoorProgram().empty()) GTEST_SKIP() << "spinout is not built";
    if (!linetest::HaveProgram("telnet")) GTEST_SKIP() << "telnet is not installed";
    spintest::BbsTree tree;
    tree.AddScreen("LOFF.PCB", kScreen);
    std::unique_ptr<Child> caller;
    std::string error;
    int fd = AnswerCall(
        [&](const std::string& port) {
            caller = std::make_unique<Child>(std::vector<std::string>{"telnet", "127.0.0.1", port},
                                             std::map<std::string, std::string>{{"TERM", "ansi"}},
                                             "", true);
        },
        error);
    ASSERT_GE(fd, 0) << error;
    const std::string drop = (tree.root / "node1" / "door32.sys").string();
    tree.WriteFile(
        "node1/door32.sys",
        "2\r\n" + std::to_string(fd) +
            "\r\n38400\r\nSome BBS 2.0\r\n7\r\nGrace Hopper\r\ngrace\r\n50\r\n42\r\n1\r\n1\r\n");
    auto door = linetest::StartDoor(tree, "", {{"SYSTEM", ""}}, false, {drop});
    ASSERT_TRUE(caller->WaitFor("Space to Resume", 15s)) << caller->Output() << door->Errors();
    EXPECT_NE(caller->Output().find("Hello caller"), std::string::npos);
    caller->Write(" ");
    EXPECT_TRUE(caller->WaitFor("second part", 10s)) << caller->Output();
    EXPECT_EQ(door->Wait(15s), 0) << door->Errors();
    std::string screen = tree.ReadFile("screen.txt");
    EXPECT_EQ(screen.rfind("Grace Hopper", 0), 0u) << screen;
    EXPECT_NE(screen.find("Left: 42"), std::string::npos) << screen;
    EXPECT_FALSE(tree.Exists("NMDOOR.1"));
    ExpectLineBackAtBbs(fd, *caller);
}

// A descriptor that is no socket: the host says so and starts nothing.
// A caller on a BBS's socket who stops reading mid-screen, for longer than one wait for
// room: back again, they get every byte of the screen in order; hanging up instead while
// the door waits frees the node within a second, with CarrierLost set. The socket's
// buffers are small, so what the caller has not read waits in the door.
TEST(DoorOnSocket, CallerWhoStopsReadingMidScreen) {
    if (linetest::DoorProgram().empty()) GTEST_SKIP() << "spinout is not built";
    std::string screen;
    for (int i = 1; screen.size() < 60'000; ++i)
        screen += "Line " + std::to_string(i) + " of a screen for a caller who stops reading\r\n";
    for (const bool hang_up : {false, true}) {
        SCOPED_TRACE(hang_up ? "hangs up while the door waits" : "comes back after 7 s");
        spintest::BbsTree tree;
        linetest::SetUpRemoteCall(tree, screen, 115200);
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        const int small = 4096;
        setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        setsockopt(sv[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        fcntl(sv[1], F_SETFD, FD_CLOEXEC);  // the caller's end is not the door's
        auto door = linetest::StartDoor(tree, "socket:" + std::to_string(sv[0]));
        close(sv[0]);
        const int caller = sv[1];
        std::string got;
        bool ended = false;
        const auto read_for = [&](std::chrono::milliseconds how_long) {
            const auto until = std::chrono::steady_clock::now() + how_long;
            while (!ended && std::chrono::steady_clock::now() < until) {
                pollfd p{caller, POLLIN, 0};
                if (poll(&p, 1, 20) <= 0) continue;
                char buf[4096];
                const ssize_t n = read(caller, buf, sizeof buf);
                if (n <= 0) ended = true;
                if (n > 0) got.append(buf, static_cast<std::size_t>(n));
            }
        };
        read_for(500ms);
        ASSERT_GT(got.size(), 0u) << door->Errors();
        ASSERT_LT(got.size(), screen.size() / 2);
        // The caller stops reading.
        std::this_thread::sleep_for(hang_up ? 3s : 7s);
        if (hang_up) {
            const auto hung_up = std::chrono::steady_clock::now();
            close(caller);
            EXPECT_EQ(door->Wait(5s), 0) << door->Errors();
            EXPECT_LT(std::chrono::steady_clock::now() - hung_up, 1s);
            const std::string info = tree.ReadFile(tree.NmdoorPath());
            ASSERT_GT(info.size(), door::info::kCarrierLost);
            EXPECT_EQ(info[door::info::kCarrierLost], 1);
            continue;
        }
        read_for(60s);
        EXPECT_TRUE(ended);
        EXPECT_EQ(door->Wait(10s), 0) << door->Errors();
        EXPECT_EQ(got.size(), screen.size());
        EXPECT_TRUE(got == screen) << "the screen arrived cut or out of order";
        close(caller);
    }
}

TEST(DoorOnSocket, Door32SysWithNoSocketIsRefused) {
    if (linetest::DoorProgram().empty()) GTEST_SKIP() << "spinout is not built";
    spintest::BbsTree tree;
    tree.AddScreen("LOFF.PCB", kScreen);
    tree.WriteFile("node1/door32.sys",
                   "2\r\n0\r\n38400\r\nBBS\r\n1\r\nA\r\nB\r\n5\r\n9\r\n1\r\n1\r\n");
    auto door = linetest::StartDoor(tree, "", {{"SYSTEM", ""}}, false,
                                    {(tree.root / "node1" / "door32.sys").string()});
    EXPECT_EQ(door->Wait(15s), 2);
    EXPECT_NE(door->Errors().find("line 2 hands over socket '0', which is no open socket"),
              std::string::npos)
        << door->Errors();
}

TEST(DoorOnPty, TerminalProgramOnTheOtherSide) {
    if (linetest::DoorProgram().empty()) GTEST_SKIP() << "spinout is not built";
    if (!linetest::HaveProgram("socat")) GTEST_SKIP() << "socat is not installed";
    spintest::BbsTree tree;
    linetest::SetUpRemoteCall(tree, kScreen);
    auto door = linetest::StartDoor(tree, "pty");
    ASSERT_TRUE(door->WaitForError("pseudo-terminal /dev/pts/", 10s)) << door->Errors();
    door->WaitForError("\n", 2s);
    std::string err = door->Errors();
    std::string name = err.substr(err.find("/dev/pts/"));
    name = name.substr(0, name.find('\n'));
    Child term({"socat", "-", name + ",raw,echo=0"});
    ASSERT_TRUE(term.WaitFor("Space to Resume", 15s)) << term.Output() << door->Errors();
    term.Write("\r");
    EXPECT_TRUE(term.WaitFor("second part", 10s)) << term.Output();
    EXPECT_EQ(door->Wait(15s), 0) << door->Errors();
}

TEST(DoorOnTty, SerialCableMadeBySocat) {
    if (linetest::DoorProgram().empty()) GTEST_SKIP() << "spinout is not built";
    if (!linetest::HaveProgram("socat")) GTEST_SKIP() << "socat is not installed";
    spintest::BbsTree tree;
    linetest::SetUpRemoteCall(tree, kScreen, 2400);
    std::string a = (tree.root / "ttyA").string(), b = (tree.root / "ttyB").string();
    // The cable: two pseudo-terminals joined; the door has one end, the caller's modem the other.
    Child cable({"socat", "pty,raw,echo=0,link=" + a, "pty,raw,echo=0,link=" + b});
    for (int i = 0; i < 200 && !std::filesystem::exists(b); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(std::filesystem::exists(b));
    auto door = linetest::StartDoor(tree, "tty:" + a);
    Child modem({"socat", "-", b + ",raw,echo=0"});
    ASSERT_TRUE(modem.WaitFor("Space to Resume", 15s)) << modem.Output() << door->Errors();
    // Pulling the cable drops the carrier (a pseudo-terminal pair has no DCD of its own).
    cable.Kill(SIGTERM);
    cable.Wait(5s);
    EXPECT_EQ(door->Wait(15s), 0) << door->Errors();
    std::string info = tree.ReadFile(tree.NmdoorPath());
    ASSERT_GT(info.size(), door::info::kCarrierLost);
    EXPECT_EQ(info[door::info::kCarrierLost], 1);
}

}  // namespace
