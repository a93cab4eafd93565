// TCP lines: a listening socket that waits for one caller, a connection to a server that
// holds the caller (a BBS that waits for its door to connect back), an inherited connected
// socket, and telnet on top of any of them through libtelnet.
#include <arpa/inet.h>
#include <libtelnet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/host/lines/stream_line.h"
#include "platform/uart_regs.h"

namespace host {

namespace {

bool SplitWhere(const std::string& where, std::string& address, std::string& port) {
    auto colon = where.rfind(':');
    if (colon == std::string::npos) {
        address = "127.0.0.1";
        port = where;
    } else {
        address = where.substr(0, colon);
        port = where.substr(colon + 1);
        // [::1]:2323
        if (address.size() >= 2 && address.front() == '[' && address.back() == ']')
            address = address.substr(1, address.size() - 2);
    }
    if (port.empty() || port.find_first_not_of("0123456789") != std::string::npos ||
        port.size() > 5 || std::stoul(port) > 65535)
        return false;
    return !address.empty();
}

std::string Describe(const sockaddr* sa) {
    char host[NI_MAXHOST], serv[NI_MAXSERV];
    if (getnameinfo(sa, sa->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in),
                    host, sizeof host, serv, sizeof serv, NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return "?";
    return std::string(sa->sa_family == AF_INET6 ? "[" : "") + host +
           (sa->sa_family == AF_INET6 ? "]" : "") + ":" + serv;
}

}  // namespace

int ListenOn(const std::string& where, std::uint16_t* bound_port, std::string& error) {
    std::string address, port;
    if (!SplitWhere(where, address, port)) {
        error = "'" + where + "' is not PORT or ADDRESS:PORT";
        return -1;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* list = nullptr;
    if (int rc = getaddrinfo(address.c_str(), port.c_str(), &hints, &list); rc != 0) {
        error = "cannot resolve " + address + ": " + gai_strerror(rc);
        return -1;
    }
    int fd = -1;
    std::string why;
    for (addrinfo* a = list; a; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (bind(fd, a->ai_addr, a->ai_addrlen) == 0 && listen(fd, 1) == 0) break;
        why = std::strerror(errno);
        close(fd);
        fd = -1;
    }
    freeaddrinfo(list);
    if (fd < 0) {
        error = "cannot listen on " + address + ":" + port + ": " + why;
        return -1;
    }
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
    if (bound_port) {
        *bound_port = ss.ss_family == AF_INET6
                          ? ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port)
                          : ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
    }
    return fd;
}

int AcceptOn(int listen_fd, std::string& error) {
    for (;;) {
        int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            // Keys and screen bytes go out as the UART sends them, not gathered by Nagle.
            int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            return fd;
        }
        if (errno == EINTR || errno == ECONNABORTED) continue;
        error = std::string("accept: ") + std::strerror(errno);
        return -1;
    }
}

int ConnectTo(const std::string& where, std::string& error) {
    std::string address, port;
    if (!SplitWhere(where, address, port)) {
        error = "'" + where + "' is not PORT or HOST:PORT";
        return -1;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    if (int rc = getaddrinfo(address.c_str(), port.c_str(), &hints, &list); rc != 0) {
        error = "cannot resolve " + address + ": " + gai_strerror(rc);
        return -1;
    }
    int fd = -1;
    std::string why = "no address";
    for (addrinfo* a = list; a; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        int rc = 0;
        do {
            rc = connect(fd, a->ai_addr, a->ai_addrlen);
        } while (rc != 0 && errno == EINTR);
        if (rc == 0) break;
        why = std::strerror(errno);
        close(fd);
        fd = -1;
    }
    freeaddrinfo(list);
    if (fd < 0) {
        error = "cannot connect to " + where + ": " + why;
        return -1;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

int AcceptCaller(const std::string& where, std::string& error) {
    std::uint16_t port = 0;
    int lfd = ListenOn(where, &port, error);
    if (lfd < 0) return -1;
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    getsockname(lfd, reinterpret_cast<sockaddr*>(&ss), &len);
    // A BBS starts a door only for a caller on the line: the program starts once one is.
    std::fprintf(stderr, "waiting for a caller on %s\n",
                 Describe(reinterpret_cast<sockaddr*>(&ss)).c_str());
    std::fflush(stderr);
    int fd = AcceptOn(lfd, error);
    close(lfd);
    return fd;
}

namespace {

class SocketLine : public StreamLine {
public:
    SocketLine(Pc& pc, int fd) : StreamLine(pc, fd, fd, true) {}
};

// Telnet (RFC 854) with the options a BBS caller needs: BINARY both ways (RFC 856) so
// every byte of a screen passes, SUPPRESS-GO-AHEAD both ways (RFC 858) and ECHO by the
// door (RFC 857), which puts the caller's client into character-at-a-time mode. Any other
// option is refused by libtelnet's option table. IAC (FFh) is doubled in both directions.
class TelnetLine : public StreamLine {
public:
    TelnetLine(Pc& pc, int fd) : StreamLine(pc, fd, fd, true) {
        static const telnet_telopt_t kOptions[] = {
            {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
            {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
            {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
            {-1, 0, 0},
        };
        telnet_ = telnet_init(kOptions, &TelnetLine::Event, 0, this);
        telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
        telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
        telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_SGA);
        telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
        telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
    }
    ~TelnetLine() override { telnet_free(telnet_); }

    // A break on the line is telnet's BREAK command (RFC 854), sent as the UART starts it.
    void SetBreak(bool on, Nanos when) override {
        (void)when;
        if (on) telnet_iac(telnet_, TELNET_BREAK);
    }

protected:
    void FromFarSide(const std::uint8_t* data, std::size_t size) override {
        // What the UART sent before is encoded in the modes it was sent in.
        Encode();
        telnet_recv(telnet_, reinterpret_cast<const char*>(data), size);
    }

    void ToFarSide(const std::uint8_t* data, std::size_t size) override {
        if (send_binary_) {  // every byte as it is, FFh doubled: one call for them all
            cr_sent_ = false;
            telnet_send(telnet_, reinterpret_cast<const char*>(data), size);
            return;
        }
        for (std::size_t i = 0; i < size; ++i) {
            // Without BINARY a bare CR is sent as CR NUL (RFC 854), so the client does not
            // wait for the LF that would make it a newline.
            if (cr_sent_ && data[i] != '\n') {
                static const char kNul = 0;
                telnet_send(telnet_, &kNul, 1);
            }
            cr_sent_ = data[i] == '\r';
            telnet_send(telnet_, reinterpret_cast<const char*>(data + i), 1);
        }
    }

private:
    static void Event(telnet_t*, telnet_event_t* ev, void* user) {
        static_cast<TelnetLine*>(user)->OnEvent(*ev);
    }

    void OnEvent(const telnet_event_t& ev) {
        switch (ev.type) {
            case TELNET_EV_DATA:
                for (std::size_t i = 0; i < ev.data.size; ++i)
                    FromCaller(static_cast<std::uint8_t>(ev.data.buffer[i]));
                break;
            case TELNET_EV_SEND:
                Send(reinterpret_cast<const std::uint8_t*>(ev.data.buffer), ev.data.size);
                break;
            case TELNET_EV_DO:
                if (ev.neg.telopt == TELNET_TELOPT_BINARY) send_binary_ = true;
                break;
            case TELNET_EV_DONT:
                if (ev.neg.telopt == TELNET_TELOPT_BINARY) send_binary_ = false;
                break;
            case TELNET_EV_WILL:
                if (ev.neg.telopt == TELNET_TELOPT_BINARY) receive_binary_ = true;
                break;
            case TELNET_EV_WONT:
                if (ev.neg.telopt == TELNET_TELOPT_BINARY) receive_binary_ = false;
                break;
            case TELNET_EV_IAC:
                // The caller's BREAK reaches the UART as a break: a 00h with LSR's BI.
                if (ev.iac.cmd == TELNET_BREAK) Deliver(0, uart::kLsrBreak);
                break;
            default:  // other commands (AYT, IP...), warnings and errors change nothing
                break;
        }
    }

    // A client not in BINARY sends its Enter key as CR NUL or CR LF (the NVT newline):
    // the door sees the one CR it would get from a terminal on a modem.
    void FromCaller(std::uint8_t byte) {
        bool after_cr = cr_received_;
        cr_received_ = byte == '\r';
        if (!receive_binary_ && after_cr && (byte == 0 || byte == '\n')) return;
        Deliver(byte);
    }

    telnet_t* telnet_ = nullptr;
    bool send_binary_ = false, receive_binary_ = false;
    bool cr_sent_ = false, cr_received_ = false;
};

}  // namespace

std::unique_ptr<Line> MakeSocketLine(Pc& pc, int fd) {
    return std::make_unique<SocketLine>(pc, fd);
}
std::unique_ptr<Line> MakeTelnetLine(Pc& pc, int fd) {
    return std::make_unique<TelnetLine>(pc, fd);
}

}  // namespace host
