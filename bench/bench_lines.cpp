// Live lines as a caller meets them: SPINOUT started as a process with a telnet line on
// the real clock, a caller connected on loopback.
// - TelnetScreenRate: how fast a 115200 bit/s line delivers a screen to the caller, against
//   the line's capacity (11520 characters a second with 8N1 framing).
// - IdleAtPrompt: the host CPU the door uses while it waits at its pause prompt, as a share
//   of one core (measured over a shorter wait; the share holds for five minutes).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "door/records.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path BinDir() { return fs::read_symlink("/proc/self/exe").parent_path(); }
fs::path SampleDir() { return fs::path(__FILE__).parent_path().parent_path() / "sample" / "BBS"; }

void Patch(const fs::path& file, std::size_t offset, const std::vector<std::uint8_t>& bytes) {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(offset));
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// A copy of the sample BBS with a remote caller on COM1 at 115200 bit/s and one screen.
struct Tree {
    fs::path root;
    explicit Tree(const std::string& screen) {
        root = fs::temp_directory_path() / ("spin-bench-lines-" + std::to_string(getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
        fs::copy(SampleDir(), root / "BBS", fs::copy_options::recursive);
        for (auto& e : fs::directory_iterator(root / "BBS" / "TEXT1")) fs::remove(e.path());
        std::ofstream(root / "BBS" / "TEXT1" / "LOFF.PCB", std::ios::binary) << screen;
        fs::path info = root / "BBS" / "NODE1" / "NMDOOR.1";
        Patch(info, door::info::kLocalMode, {0});
        Patch(info, door::info::kStatusLineOn, {1});
        std::uint32_t baud = 115200;
        Patch(info, door::info::kBaudRate,
              {static_cast<std::uint8_t>(baud), static_cast<std::uint8_t>(baud >> 8),
               static_cast<std::uint8_t>(baud >> 16), static_cast<std::uint8_t>(baud >> 24)});
        Patch(root / "BBS" / "CONFIG.1", door::cfg::kComPort, {1});
    }
    ~Tree() { fs::remove_all(root); }
};

struct Door {
    pid_t pid = -1;
    int err = -1;
    int port = 0;
    explicit Door(const Tree& tree) {
        int p[2];
        if (pipe(p) != 0) return;
        pid = fork();
        if (pid == 0) {
            dup2(p[1], 2);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            setenv("PC_DRIVE_C", tree.root.c_str(), 1);
            setenv("SYSTEM", "C:\\BBS\\", 1);
            setenv("PC_COM1", "telnet-listen:0", 1);
            setenv("PC_SCREEN", (tree.root / "screen.txt").c_str(), 1);
            unsetenv("PC_SPEED");
            unsetenv("PC_KEYS");
            if (chdir(tree.root.c_str()) != 0) _exit(126);
            std::string exe = (BinDir() / "spinout").string();
            execl(exe.c_str(), exe.c_str(), "1", "C:\\BBS\\TEXT1\\", "1",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(p[1]);
        err = p[0];
        std::string text;
        char c;
        while (text.find('\n') == std::string::npos && read(err, &c, 1) == 1) text += c;
        auto colon = text.rfind(':');
        if (colon != std::string::npos) port = std::atoi(text.c_str() + colon + 1);
    }
    // Host CPU the process has used so far, in nanoseconds (its scheduler statistics).
    std::uint64_t CpuNanos() const {
        std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
        std::uint64_t ns = 0;
        in >> ns;
        return ns;
    }
    ~Door() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (err >= 0) close(err);
    }
};

int Connect(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        close(fd);
        return -1;
    }
    // The client agrees to binary, go-ahead suppressed and the door's echo.
    const unsigned char yes[] = {255, 253, 0, 255, 251, 0, 255, 253, 3, 255, 251, 3, 255, 253, 1};
    if (write(fd, yes, sizeof yes) != static_cast<ssize_t>(sizeof yes)) {
        close(fd);
        return -1;
    }
    return fd;
}

// A screen of 60 lines of 79 characters with a colour change on every line.
std::string BigScreen() {
    std::string s;
    for (int i = 0; i < 60; ++i) {
        static const char kHex[] = "0123456789ABCDEF";
        s += "@X0";
        s += kHex[1 + i % 15];
        for (int j = 0; j < 79; ++j) s += static_cast<char>('!' + (i + j) % 90);
        s += "\r\n";
    }
    return s;
}

void TelnetScreenRate(benchmark::State& state) {
    Tree tree(BigScreen());
    double bytes_total = 0, seconds_total = 0;
    for (auto _ : state) {
        Door door(tree);
        int fd = door.port ? Connect(door.port) : -1;
        if (fd < 0) {
            state.SkipWithError("the door did not listen");
            return;
        }
        std::size_t got = 0;
        Clock::time_point first{}, last{};
        char buf[65536];
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 10000) <= 0) break;
            ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0) break;
            auto now = Clock::now();
            // The opening negotiation (IAC WILL/DO ...) is not screen: the clock starts at
            // the first read that holds screen bytes.
            if (got == 0 && static_cast<unsigned char>(buf[0]) == 255 && n <= 15) continue;
            if (got == 0) first = now;
            got += static_cast<std::size_t>(n);
            last = now;
        }
        close(fd);
        double seconds = std::chrono::duration<double>(last - first).count();
        state.SetIterationTime(seconds > 0 ? seconds : 1e-9);
        bytes_total += static_cast<double>(got);
        seconds_total += seconds;
    }
    double rate = seconds_total > 0 ? bytes_total / seconds_total : 0;
    state.counters["caller_bytes_per_s"] = rate;
    state.counters["line_capacity_bytes_per_s"] = 11520;
    state.counters["share_of_capacity"] = rate / 11520.0;
    state.counters["screen_bytes"] = bytes_total / static_cast<double>(state.iterations());
}
BENCHMARK(TelnetScreenRate)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void IdleAtPrompt(benchmark::State& state) {
    // Text, then the pause prompt, at which the door waits for the caller's key.
    Tree tree("@X0FWaiting for you\r\n\x01");
    const double wait_seconds = static_cast<double>(state.range(0));
    double share = 0;
    for (auto _ : state) {
        Door door(tree);
        int fd = door.port ? Connect(door.port) : -1;
        if (fd < 0) {
            state.SkipWithError("the door did not listen");
            return;
        }
        std::string got;
        char buf[4096];
        while (got.find("Resume") == std::string::npos) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 10000) <= 0) break;
            ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<std::size_t>(n));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // start-up settled
        std::uint64_t cpu0 = door.CpuNanos();
        auto t0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(wait_seconds));
        std::uint64_t cpu1 = door.CpuNanos();
        double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        share = static_cast<double>(cpu1 - cpu0) / 1e9 / wall;
        state.SetIterationTime(wall);
        close(fd);
    }
    state.counters["cpu_share_of_one_core"] = share;
    state.counters["cpu_ms_per_5_minutes"] = share * 300.0 * 1000.0;
}
BENCHMARK(IdleAtPrompt)->Arg(20)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
