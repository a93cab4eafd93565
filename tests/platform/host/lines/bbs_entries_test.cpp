// The README's door entries for the Linux BBSes, each started as that BBS starts a native
// door: its drop file where and as it writes it, its command line with its own codes filled
// in (through /bin/sh where it runs one), the caller's line as it hands it over (a socket
// named in DOOR32.SYS, standard input and output, or a server of its own that the door
// connects back to), and nothing else set: no SYSTEM, no drives, no records.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/platform/host/lines/live_door.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

enum class Hands { kSocketInDoor32, kStdio, kConnectBack };
enum class Drop { kDoor32WithSocket, kDoor32NoHandle, kDoorSys };

struct Entry {
    const char* bbs;
    Hands hands;
    Drop drop;
    const char* drop_path;  // under the BBS's folder; %N is the node
    const char* text;       // the screens' folder under the BBS's folder
    // The entry's command: the program and its arguments, or one line for /bin/sh. %D is the
    // door program, %B the BBS's folder, and the BBS's own codes as its entry uses them.
    std::vector<std::string> command;
    std::map<std::string, std::string> env;
    const char* script = nullptr;  // Talisman runs a script that it passes the node
};
void PrintTo(const Entry& e, std::ostream* os) { *os << e.bbs; }

const Entry kEntries[] = {
    // SCFG: Native Executable Yes, I/O Method Socket, drop file DOOR32.SYS in the node
    // directory; %# the node, %f the drop file.
    {"Synchronet",
     Hands::kSocketInDoor32,
     Drop::kDoor32WithSocket,
     "node%N/door32.sys",
     "xtrn/spin/text",
     {"%D", "%#", "%B/xtrn/spin/text/", "10", "%f"}},
    // A door menu command with DOOR32.SYS, run by /bin/sh; the drop file in temp<node>.
    {"Mystic",
     Hands::kSocketInDoor32,
     Drop::kDoor32WithSocket,
     "temp%N/door32.sys",
     "doors/spin/text",
     {"/bin/sh", "-c", "%D %N %B/doors/spin/text/ 10 %B/temp%N/door32.sys"}},
    // abracadabra, io: stdio, dropFileType: DOOR32 (which then names no socket).
    {"ENiGMA-stdio",
     Hands::kStdio,
     Drop::kDoor32NoHandle,
     "drop/node%N/DOOR32.SYS",
     "doors/spin/text",
     {"%D", "{node}", "%B/doors/spin/text/", "10", "{dropFilePath}"},
     {{"PC_COM1", "stdio"}}},
    // abracadabra, io: socket: the door connects back to {srvPort}, passed as argument 5.
    {"ENiGMA-socket",
     Hands::kConnectBack,
     Drop::kDoor32NoHandle,
     "drop/node%N/DOOR32.SYS",
     "doors/spin/text",
     {"%D", "{node}", "%B/doors/spin/text/", "10", "{dropFilePath}", "{srvPort}"},
     {{"PC_COM1", "tcp-connect:127.0.0.1:%5"}}},
    // RUNDOOR: a script that gets the node; the caller on standard input and output.
    {"Talisman",
     Hands::kStdio,
     Drop::kDoorSys,
     "temp/%N/door.sys",
     "doors/spin/text",
     {"%B/doors/spin/spin.sh", "%N"},
     {},
     "#!/bin/sh\n"
     "PC_COM1=stdio exec %D \"$1\" %B/doors/spin/text/ 10 %B/temp/$1/door.sys\n"},
};

std::string Replace(std::string s, const std::string& from, const std::string& to) {
    for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

void Write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string DropFile(Drop drop, int socket) {
    if (drop == Drop::kDoorSys) {
        std::vector<std::string> lines(52, "0");
        lines[0] = "COM1:";
        lines[1] = "38400";
        lines[9] = "Ada Lovelace";
        lines[10] = "London";
        lines[14] = "50";
        lines[17] = "3600";
        lines[18] = "60";
        lines[19] = "GR";
        lines[20] = "24";
        std::string s;
        for (const std::string& l : lines) s += l + "\r\n";
        return s;
    }
    std::string handle = drop == Drop::kDoor32WithSocket ? std::to_string(socket) : "-1";
    return "2\r\n" + handle +
           "\r\n38400\r\nThe BBS\r\n1\r\nAda Lovelace\r\nada\r\n50\r\n60\r\n1\r\n1\r\n";
}

// Reads what the caller gets until the door's end closes the connection or time is up.
std::string Received(int fd, pid_t door, int& status) {
    std::string got;
    auto end = std::chrono::steady_clock::now() + 20s;
    status = -1;
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) > 0) {
            char buf[4096];
            ssize_t n = read(fd, buf, sizeof buf);
            if (n > 0) got.append(buf, static_cast<std::size_t>(n));
            if (n <= 0) break;
        }
        int st = 0;
        if (waitpid(door, &st, WNOHANG) == door) {
            status = st;
            door = -1;
            break;
        }
    }
    if (door > 0) status = linetest::WaitStatus(door, 10s);
    return got;
}

class BbsEntry : public ::testing::TestWithParam<Entry> {};

TEST_P(BbsEntry, StartedAsTheBbsStartsItTheCallerGetsTheScreen) {
    if (linetest::DoorProgram().empty()) GTEST_SKIP() << "spinout is not built";
    const Entry& e = GetParam();
    const std::string node = "2";
    char tmpl[] = "/tmp/spin-bbs-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const fs::path root = tmpl;
    const std::string textdir = e.text;
    for (int n = 0; n < 10; ++n)
        Write(root / textdir / ("LOFF" + (n ? std::to_string(n) : "") + ".PCB"),
              "Thanks for calling, screen " + std::to_string(n) + "\r\n");

    // The caller's line as the BBS holds it.
    int bbs_end = -1, caller = -1, server = -1;
    std::string port;
    if (e.hands == Hands::kConnectBack) {
        server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ASSERT_EQ(listen(server, 1), 0);
        getsockname(server, reinterpret_cast<sockaddr*>(&a), &len);
        port = std::to_string(ntohs(a.sin_port));
    } else {
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        bbs_end = pair[0];  // inherited by the door
        caller = pair[1];
        fcntl(caller, F_SETFD, FD_CLOEXEC);
    }
    const fs::path drop = root / Replace(e.drop_path, "%N", node);
    Write(drop, DropFile(e.drop, bbs_end));

    auto fill = [&](std::string s) {
        s = Replace(s, "%D", linetest::DoorProgram());
        s = Replace(s, "%B", root.string());
        for (const char* code : {"%#", "%N", "{node}"}) s = Replace(s, code, node);
        for (const char* code : {"%f", "{dropFilePath}"}) s = Replace(s, code, drop.string());
        return Replace(s, "{srvPort}", port);
    };
    if (e.script) {
        const fs::path script = fill(e.command[0]);
        Write(script, fill(e.script));
        fs::permissions(script, fs::perms::owner_all);
    }
    std::vector<std::string> argv;
    for (const std::string& a : e.command) argv.push_back(fill(a));

    const std::string err = (root / "stderr.txt").string();
    pid_t door = linetest::SpawnAsBbs(argv, e.env, (root / textdir).string(),
                                      e.hands == Hands::kStdio ? bbs_end : -1, err);
    ASSERT_GT(door, 0);
    if (bbs_end >= 0) close(bbs_end);  // the door has its copy
    if (e.hands == Hands::kConnectBack) {
        pollfd p{server, POLLIN, 0};
        ASSERT_GT(poll(&p, 1, 15000), 0) << "the door did not connect back";
        caller = accept(server, nullptr, nullptr);
        close(server);
    }
    int status = -1;
    const std::string got = Received(caller, door, status);
    close(caller);
    std::ifstream errors(err);
    const std::string said((std::istreambuf_iterator<char>(errors)), {});
    EXPECT_NE(got.find("Thanks for calling, screen "), std::string::npos) << got << said;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << " " << said;
    if (e.hands == Hands::kConnectBack) {
        // The connection back is raw: the BBS strips nothing, and no telnet offer reaches
        // its caller.
        EXPECT_EQ(got.find('\xff'), std::string::npos);
    }
    std::error_code ec;
    fs::remove_all(root, ec);
}

INSTANTIATE_TEST_SUITE_P(Lines, BbsEntry, ::testing::ValuesIn(kEntries), [](const auto& info) {
    std::string name = info.param.bbs;
    std::erase(name, '-');
    return name;
});

}  // namespace
