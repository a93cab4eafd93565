// A stand-in Windows BBS for the end-to-end test: it listens on loopback, accepts one caller,
// writes a DOOR32.SYS that hands the door the accepted SOCKET, starts the door with
// inherited handles and waits for it, as a Windows BBS does; then it goes on with the same
// socket as a BBS would after a door, and says on standard output, a line each, what it
// found:
//   port=N                  where it listens (the caller connects there)
//   door-exit=N             the door's exit code
//   no-delay=B,A            TCP_NODELAY before the door and after it
//   key=C / key-error=E     the caller's next byte, read with a blocking recv()
//   sent=N                  how much of a 4 MB send() in one call went out
// With --stdio it plays a BBS that hands a door its caller on standard input and output
// instead: the door's standard handles are anonymous pipes, which the BBS relays to and from
// the caller's socket; it says port= and door-exit=, then closes the connection.
// Usage: standin_bbs.exe DOOR32.SYS DOOR ARGS...
//        standin_bbs.exe --stdio DOOR ARGS...
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

int NoDelay(SOCKET s) {
    DWORD v = 0;
    int len = sizeof v;
    return getsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char*>(&v), &len) == 0
               ? static_cast<int>(v != 0)
               : -1;
}

// An argument as the program's command line carries it (no argument of the test holds a
// quote or ends in a backslash inside quotes).
std::string Quoted(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
    std::string q = "\"";
    for (std::size_t i = 0; i < arg.size(); ++i) {
        if (arg[i] == '\\' && i + 1 == arg.size()) q += "\\";
        q += arg[i];
    }
    return q + "\"";
}

std::string CommandLine(int argc, char** argv, int first) {
    std::string command;
    for (int i = first; i < argc; ++i) command += (i > first ? " " : "") + Quoted(argv[i]);
    return command;
}

// The door on pipes: what the caller sends is written to the door's standard input, what
// the door writes to its standard output goes to the caller, until the door has ended and
// its output is drained. The caller's hang-up closes the door's input, and the relay.
int RunOnPipes(SOCKET caller, std::string command) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE in_read, in_write, out_read, out_write;
    if (!CreatePipe(&in_read, &in_write, &inherit, 0) ||
        !CreatePipe(&out_read, &out_write, &inherit, 0))
        return 7;
    // The BBS's own ends stay out of the door.
    SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = in_read;
    start.hStdOutput = out_write;
    start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION door{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &start, &door)) {
        Say("start-error=" + std::to_string(GetLastError()));
        return 6;
    }
    CloseHandle(in_read);
    CloseHandle(out_write);
    std::thread to_door([&] {
        char buffer[4096];
        int got;
        while ((got = recv(caller, buffer, sizeof buffer, 0)) > 0) {
            DWORD put = 0;
            if (!WriteFile(in_write, buffer, static_cast<DWORD>(got), &put, nullptr)) break;
        }
        CloseHandle(in_write);
    });
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(out_read, buffer, sizeof buffer, &got, nullptr) && got > 0)
        send(caller, buffer, static_cast<int>(got), 0);
    CloseHandle(out_read);
    WaitForSingleObject(door.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(door.hProcess, &code);
    Say("door-exit=" + std::to_string(code));
    // The caller hangs up once the door's output has ended, which ends the relay's reads.
    shutdown(caller, SD_SEND);
    to_door.join();
    closesocket(caller);
    WSACleanup();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: standin_bbs DOOR32.SYS|--stdio DOOR ARGS...\n");
        return 2;
    }
    const bool on_pipes = std::string(argv[1]) == "--stdio";
    WSADATA data{};
    WSAStartup(MAKEWORD(2, 2), &data);
    SOCKET listening = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof a;
    if (bind(listening, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(listening, 1) != 0 ||
        getsockname(listening, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return 3;
    Say("port=" + std::to_string(ntohs(a.sin_port)));
    SOCKET caller = accept(listening, nullptr, nullptr);
    closesocket(listening);
    if (caller == INVALID_SOCKET) return 4;
    if (on_pipes) return RunOnPipes(caller, CommandLine(argc, argv, 2));
    SetHandleInformation(reinterpret_cast<HANDLE>(caller), HANDLE_FLAG_INHERIT,
                         HANDLE_FLAG_INHERIT);
    const int no_delay = NoDelay(caller);

    // DOOR32.SYS: comm type 2 (telnet), the socket, the speed, the BBS, the caller.
    const std::string drop = "2\r\n" + std::to_string(static_cast<unsigned long long>(caller)) +
                             "\r\n38400\r\nBBS\r\n1\r\nAda\r\nada\r\n50\r\n42\r\n1\r\n1\r\n";
    if (FILE* f = std::fopen(argv[1], "wb")) {
        std::fwrite(drop.data(), 1, drop.size(), f);
        std::fclose(f);
    } else {
        return 5;
    }
    std::string command = CommandLine(argc, argv, 2);
    STARTUPINFOA start{};
    start.cb = sizeof start;
    PROCESS_INFORMATION door{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &start, &door)) {
        Say("start-error=" + std::to_string(GetLastError()));
        return 6;
    }
    WaitForSingleObject(door.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(door.hProcess, &code);
    Say("door-exit=" + std::to_string(code));
    Say("no-delay=" + std::to_string(no_delay) + "," + std::to_string(NoDelay(caller)));

    const char after[] = "BBS AFTER\r\n";
    send(caller, after, sizeof after - 1, 0);
    char key = 0;
    if (recv(caller, &key, 1, 0) == 1)
        Say(std::string("key=") + key);
    else
        Say("key-error=" + std::to_string(WSAGetLastError()));
    std::vector<char> big(4 * 1024 * 1024, 'x');
    const int sent = send(caller, big.data(), static_cast<int>(big.size()), 0);
    Say("sent=" + std::to_string(sent));
    shutdown(caller, SD_SEND);
    closesocket(caller);
    WSACleanup();
    return 0;
}
