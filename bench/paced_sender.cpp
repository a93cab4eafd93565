// paced_sender: the least a native program does to pace a screen to one caller, the yardstick
// for the host door's own CPU while it sends. It listens on loopback (port 0: the system
// chooses, printed on stderr as the door prints its own), takes one caller, and sends FILE at
// RATE bytes a second: every 4 ms it sleeps to the next 4 ms mark and writes what fell due
// since the last one, in one write. Then it closes the connection.
//
//   paced_sender FILE [RATE]     (RATE: 11520 bytes a second, 115200 bit/s, when not given)
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

constexpr std::int64_t kBatchNs = 4'000'000;

std::int64_t Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: paced_sender FILE [BYTES_PER_SECOND]\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<char> data(std::istreambuf_iterator<char>(in), {});
    double rate = argc == 3 ? std::atof(argv[2]) : 11520.0;
    if (!in.is_open() || rate <= 0) {
        std::fprintf(stderr, "paced_sender: cannot read %s, or a bad rate\n", argv[1]);
        return 2;
    }
    int ls = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (ls < 0 || bind(ls, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(ls, 1) != 0 || getsockname(ls, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        std::perror("paced_sender: listen");
        return 1;
    }
    std::fprintf(stderr, "paced_sender: listening on 127.0.0.1:%u\n", ntohs(addr.sin_port));
    int fd = accept(ls, nullptr, nullptr);
    if (fd < 0) {
        std::perror("paced_sender: accept");
        return 1;
    }
    close(ls);
    const std::int64_t start = Now();
    std::size_t sent = 0;
    for (std::int64_t mark = start; sent < data.size();) {
        mark += kBatchNs;
        timespec t{static_cast<time_t>(mark / 1'000'000'000),
                   static_cast<long>(mark % 1'000'000'000)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
        }
        auto due = static_cast<std::size_t>(static_cast<double>(mark - start) * rate / 1e9);
        if (due > data.size()) due = data.size();
        if (due <= sent) continue;
        ssize_t w = write(fd, data.data() + sent, due - sent);
        if (w <= 0) break;
        sent += static_cast<std::size_t>(w);
    }
    close(fd);
    return sent == data.size() ? 0 : 1;
}
