// TCP sockets through getaddrinfo(), socket(), bind(), listen(), accept4(), connect().
#include "platform/host/os/socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host/os/posix/fd.h"

namespace os {

namespace {

addrinfo* Resolve(const std::string& address, const std::string& port, int flags,
                  NetFailure& failure) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags | AI_NUMERICSERV;
    addrinfo* list = nullptr;
    if (int rc = getaddrinfo(address.c_str(), port.c_str(), &hints, &list); rc != 0) {
        failure = {true, gai_strerror(rc)};
        return nullptr;
    }
    return list;
}

}  // namespace

Handle Listen(const std::string& address, const std::string& port, std::uint16_t* bound_port,
              NetFailure& failure) {
    addrinfo* list = Resolve(address, port, AI_PASSIVE, failure);
    if (!list) return kNoHandle;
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
        failure = {false, why};
        return kNoHandle;
    }
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
    if (bound_port) {
        *bound_port = ss.ss_family == AF_INET6
                          ? ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port)
                          : ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
    }
    return Handle(fd);
}

Handle Accept(Handle listening, NetFailure& failure) {
    for (;;) {
        int fd = accept4(Fd(listening), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            SendAtOnce(Handle(fd));
            return Handle(fd);
        }
        if (errno == EINTR || errno == ECONNABORTED) continue;
        failure = {false, std::strerror(errno)};
        return kNoHandle;
    }
}

Handle Connect(const std::string& host, const std::string& port, NetFailure& failure) {
    addrinfo* list = Resolve(host, port, 0, failure);
    if (!list) return kNoHandle;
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
        failure = {false, why};
        return kNoHandle;
    }
    SendAtOnce(Handle(fd));
    return Handle(fd);
}

std::string LocalAddress(Handle socket) {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    getsockname(Fd(socket), reinterpret_cast<sockaddr*>(&ss), &len);
    const auto* sa = reinterpret_cast<const sockaddr*>(&ss);
    char host[NI_MAXHOST], serv[NI_MAXSERV];
    if (getnameinfo(sa, sa->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in),
                    host, sizeof host, serv, sizeof serv, NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return "?";
    return std::string(sa->sa_family == AF_INET6 ? "[" : "") + host +
           (sa->sa_family == AF_INET6 ? "]" : "") + ":" + serv;
}

// Keys and screen bytes go out as the UART sends them, not gathered by Nagle.
void SendAtOnce(Handle socket) {
    int one = 1;
    setsockopt(Fd(socket), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

bool IsSocket(Handle handle) {
    struct stat st {};
    return handle.Valid() && fstat(Fd(handle), &st) == 0 && S_ISSOCK(st.st_mode);
}

bool IsConnected(Handle socket) {
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    return getpeername(Fd(socket), reinterpret_cast<sockaddr*>(&peer), &len) == 0 ||
           errno != ENOTCONN;
}

}  // namespace os
