// The door as the guest of a BBS on this host: the BBS accepts a caller on loopback, hands
// the connected socket to the door (named by socket:N, by DOOR32.SYS, or as standard input
// and output), and takes it back after the door, however the door ended. The BBS then reads
// the caller's next key with a blocking read and writes a few megabytes in one call, which
// only works on the socket as the BBS had it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/board.h"
#include "platform/host/pc/config.h"
#include "platform/host/pc/uart.h"
#include "tests/platform/host/lines/live_door.h"

namespace {

using namespace std::chrono_literals;

const std::string kScreen =
    "Hello caller\r\n\x01"
    "second part\r\n";

// A connected pair on loopback: the BBS's end (blocking, inheritable) and the caller's.
struct Call {
    int bbs = -1, caller = -1;
    ~Call() {
        if (bbs >= 0) close(bbs);
        if (caller >= 0) close(caller);
    }
};

bool Connect(Call& call) {
    int lfd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (lfd < 0 || bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(lfd, 1) != 0 || getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return false;
    call.caller = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(call.caller, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
    call.bbs = accept(lfd, nullptr, nullptr);  // without close-on-exec: the door inherits it
    close(lfd);
    return call.bbs >= 0;
}

// What the caller received until `text` arrived or the time ran out.
bool CallerWaitsFor(int fd, const std::string& text, std::string& got,
                    std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (got.find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= end) return false;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        char buf[4096];
        ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n <= 0) return false;
        got.append(buf, static_cast<std::size_t>(n));
    }
    return true;
}

enum class Hand { kSocketSetting, kDoor32Sys, kStdio };
enum class End { kNormal, kHangUpSignal, kTerminate, kStartFailure };

struct Case {
    const char* name;
    Hand hand;
    End end;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Starts the door the way a BBS would: fork, the socket left open across exec.
pid_t StartDoor(const spintest::BbsTree& tree, const Case& c, int bbs) {
    std::map<std::string, std::string> env = {
        {"PC_DRIVE_C", tree.root.string()},
        {"PC_SCREEN", (tree.root / "screen.txt").string()},
        {"PC_TERMINAL", "none"},
        {"PC_LOG", (tree.root / "door.log").string()},
        {"SYSTEM", c.end == End::kStartFailure ? "" : "C:\\BBS\\"},
    };
    std::vector<std::string> args = {linetest::DoorProgram(), "1", "C:\\BBS\\TEXT1\\", "1"};
    if (c.hand == Hand::kSocketSetting) env["PC_COM1"] = "socket:" + std::to_string(bbs);
    if (c.hand == Hand::kStdio) env["PC_COM1"] = "stdio";
    if (c.hand == Hand::kDoor32Sys) {
        tree.WriteFile("node1/door32.sys", "2\r\n" + std::to_string(bbs) +
                                               "\r\n38400\r\nBBS\r\n1\r\nAda\r\nada\r\n50\r\n42\r\n"
                                               "1\r\n1\r\n");
        args.push_back((tree.root / "node1" / "door32.sys").string());
    }
    return linetest::SpawnAsBbs(args, env, "", c.hand == Hand::kStdio ? bbs : -1,
                                (tree.root / "stderr.txt").string());
}

int NoDelay(int fd) {
    int v = -1;
    socklen_t len = sizeof v;
    getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &v, &len);
    return v;
}

class Guest : public ::testing::TestWithParam<Case> {};

TEST_P(Guest, TheBbsGetsItsSocketBackAsItWas) {
    if (linetest::DoorProgram().empty()) GTEST_SKIP() << "spinout is not built";
    const Case& c = GetParam();
    spintest::BbsTree tree;
    linetest::SetUpRemoteCall(tree, kScreen);
    Call call;
    ASSERT_TRUE(Connect(call));
    const int flags = fcntl(call.bbs, F_GETFL);
    const int nodelay = NoDelay(call.bbs);

    pid_t door = StartDoor(tree, c, call.bbs);
    ASSERT_GT(door, 0);
    std::string got;
    if (c.end != End::kStartFailure) {
        ASSERT_TRUE(CallerWaitsFor(call.caller, "Space to Resume", got, 15s))
            << got << tree.ReadFile("stderr.txt");
    }
    int status = 0;
    switch (c.end) {
        case End::kNormal:
            ASSERT_EQ(send(call.caller, " ", 1, 0), 1);
            status = linetest::WaitStatus(door, 15s);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            CallerWaitsFor(call.caller, "second part", got, 5s);
            EXPECT_NE(got.find("second part"), std::string::npos) << got;
            break;
        case End::kHangUpSignal:
        case End::kTerminate: {
            // The BBS's signal is the caller's hang-up: the door leaves by its carrier-loss
            // way, with the record written and the carrier loss's code (bench/faults.py
            // measures how soon).
            kill(door, c.end == End::kHangUpSignal ? SIGHUP : SIGTERM);
            status = linetest::WaitStatus(door, 15s);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            if (c.hand != Hand::kDoor32Sys) {
                const std::string bytes = tree.ReadFile(tree.NmdoorPath());
                door::DoorInfoRecord rec;
                ASSERT_GE(bytes.size(), rec.bytes.size());
                std::copy_n(bytes.begin(), rec.bytes.size(), rec.bytes.begin());
                EXPECT_TRUE(rec.CarrierLost());
            }
            break;
        }
        case End::kStartFailure:
            status = linetest::WaitStatus(door, 15s);
            EXPECT_TRUE(WIFEXITED(status)) << status;
            break;
    }
    // Whatever the door left unread or unsent is not the BBS's business here.
    CallerWaitsFor(call.caller, "\xff\xff never", got, 200ms);

    EXPECT_EQ(fcntl(call.bbs, F_GETFL), flags) << tree.ReadFile("stderr.txt");
    // The visit's one line in the door log, a hang-up signal's end included.
    const std::string log = tree.ReadFile("door.log");
    const char* end = c.end == End::kNormal         ? " end=normal "
                      : c.end == End::kStartFailure ? " end=start-failed "
                                                    : " end=carrier-lost ";
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_NE(log.find(end), std::string::npos) << log;
    EXPECT_EQ(NoDelay(call.bbs), nodelay);

    // The caller's next key comes a moment after the BBS starts waiting for it.
    std::thread key([&] {
        std::this_thread::sleep_for(100ms);
        send(call.caller, "k", 1, 0);
    });
    char k = 0;
    EXPECT_EQ(read(call.bbs, &k, 1), 1) << std::strerror(errno);
    EXPECT_EQ(k, 'k');
    key.join();

    // A screen of the BBS's own, 4 MB in one write, read by a caller in its own time.
    const std::size_t kBig = 4 * 1024 * 1024;
    std::size_t received = 0;
    std::thread reader([&] {
        std::vector<char> buf(65536);
        while (received < kBig) {
            ssize_t n = read(call.caller, buf.data(), buf.size());
            if (n <= 0) break;
            received += static_cast<std::size_t>(n);
        }
    });
    std::vector<char> big(kBig, 'x');
    EXPECT_EQ(write(call.bbs, big.data(), big.size()), static_cast<ssize_t>(kBig))
        << std::strerror(errno);
    shutdown(call.bbs, SHUT_WR);
    reader.join();
    EXPECT_EQ(received, kBig);
}

const Case kCases[] = {
    {"SocketSettingNormalEnd", Hand::kSocketSetting, End::kNormal},
    {"SocketSettingHangUpSignal", Hand::kSocketSetting, End::kHangUpSignal},
    {"SocketSettingStartFailure", Hand::kSocketSetting, End::kStartFailure},
    {"Door32SysNormalEnd", Hand::kDoor32Sys, End::kNormal},
    {"Door32SysTerminated", Hand::kDoor32Sys, End::kTerminate},
    {"StdioNormalEnd", Hand::kStdio, End::kNormal},
    {"StdioHangUpSignal", Hand::kStdio, End::kHangUpSignal},
};
INSTANTIATE_TEST_SUITE_P(Lines, Guest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Until the door sets a speed (a drop file's speed of 0 leaves it), a connection runs at
// the UART's top rate; a serial line keeps the 9600 bit/s the BIOS leaves; PC_COMn_SPEED
// names another.
TEST(GuestLineRate, UnsetSpeedIsTheTopRateOnAConnection) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    struct Rate {
        std::string line;
        std::uint32_t speed;  // PC_COMn_SPEED, 0 when not set
        std::uint32_t bits_per_second;
    };
    const Rate kRates[] = {
        {"socket", 0, 115200},
        {"socket", 38400, 38400},
        {"file:/dev/null", 0, 9600},
    };
    for (const Rate& r : kRates) {
        SCOPED_TRACE(r.line + " " + std::to_string(r.speed));
        host::MachineConfig settings;
        // The line owns its descriptor and closes it with the machine: a copy each time.
        settings.com[0] = r.line == "socket" ? "socket:" + std::to_string(dup(pair[0])) : r.line;
        settings.com_speed[0] = r.speed;
        host::SetUpPc(settings);
        ASSERT_NE(host::ThePc().com[0], nullptr);
        // Ten bits a character: start, eight data bits, stop.
        EXPECT_EQ(host::ThePc().com[0]->CharTime(), 10 * host::kNanosPerSecond / r.bits_per_second);
    }
    host::ResetPc();
    close(pair[0]);
    close(pair[1]);
}

}  // namespace
