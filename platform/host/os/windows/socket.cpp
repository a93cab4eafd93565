// TCP sockets through Winsock: getaddrinfo(), WSASocketW(), bind(), listen(), accept(),
// connect(). Sockets the layer makes are kept from child programs. An inherited socket (a
// BBS's caller, handed over in DOOR32.SYS) is used as it is where Winsock takes it, as
// Windows does; where Winsock in this process refuses it as no socket (wine's Winsock knows
// only the sockets its own process made), the process makes its own copy of it with
// WSADuplicateSocketW and WSASocketW, and the layer's calls go to that copy.
#include "platform/host/os/socket.h"

#include <mutex>
#include <unordered_map>

#include "platform/host/os/windows/win.h"

namespace os {

namespace {

struct Adopted {
    std::mutex lock;
    std::unordered_map<std::intptr_t, SOCKET> copies;  // inherited handle -> own copy
};

Adopted& A() {
    static Adopted* a = new Adopted;  // used at exit by the restore steps
    return *a;
}

bool WinsockTakes(SOCKET s) {
    int type = 0;
    int len = sizeof type;
    return getsockopt(s, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &len) == 0;
}

// This process's own copy of an inherited socket that Winsock refused, or INVALID_SOCKET.
SOCKET Adopt(SOCKET inherited) {
    WSAPROTOCOL_INFOW info{};
    if (WSADuplicateSocketW(inherited, GetCurrentProcessId(), &info) != 0) return INVALID_SOCKET;
    return WSASocketW(FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, &info, 0,
                      WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}

addrinfo* Resolve(const std::string& address, const std::string& port, int flags,
                  NetFailure& failure) {
    StartWinsock();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags | AI_NUMERICSERV;
    addrinfo* list = nullptr;
    if (int rc =
            getaddrinfo(address.empty() ? nullptr : address.c_str(), port.c_str(), &hints, &list);
        rc != 0) {
        failure = {true, ErrorText(rc)};
        return nullptr;
    }
    return list;
}

SOCKET NewSocket(const addrinfo* a) {
    return WSASocketW(a->ai_family, a->ai_socktype, a->ai_protocol, nullptr, 0,
                      WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}

}  // namespace

void StartWinsock() {
    static const bool started = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
}

SOCKET AdoptedCopy(Handle handle) {
    Adopted& a = A();
    std::lock_guard<std::mutex> hold(a.lock);
    if (auto it = a.copies.find(handle.Value()); it != a.copies.end()) return it->second;
    const auto inherited = static_cast<SOCKET>(handle.Value());
    if (WinsockTakes(inherited) || WSAGetLastError() != WSAENOTSOCK) return INVALID_SOCKET;
    SOCKET copy = Adopt(inherited);
    if (copy != INVALID_SOCKET) a.copies[handle.Value()] = copy;
    return copy;
}

SOCKET SocketOf(Handle handle) {
    {
        Adopted& a = A();
        std::lock_guard<std::mutex> hold(a.lock);
        if (auto it = a.copies.find(handle.Value()); it != a.copies.end()) return it->second;
    }
    return static_cast<SOCKET>(handle.Value());
}

Handle Listen(const std::string& address, const std::string& port, std::uint16_t* bound_port,
              NetFailure& failure) {
    addrinfo* list = Resolve(address, port, AI_PASSIVE, failure);
    if (!list) return kNoHandle;
    SOCKET s = INVALID_SOCKET;
    std::string why;
    for (addrinfo* a = list; a; a = a->ai_next) {
        s = NewSocket(a);
        if (s == INVALID_SOCKET) continue;
        // Another program may not take the port while this one listens on it.
        BOOL one = TRUE;
        setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one),
                   sizeof one);
        if (bind(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) == 0 && listen(s, 1) == 0) break;
        why = ErrorText(WSAGetLastError());
        closesocket(s);
        s = INVALID_SOCKET;
    }
    freeaddrinfo(list);
    if (s == INVALID_SOCKET) {
        failure = {false, why};
        return kNoHandle;
    }
    sockaddr_storage ss{};
    int len = sizeof ss;
    getsockname(s, reinterpret_cast<sockaddr*>(&ss), &len);
    if (bound_port) {
        *bound_port = ss.ss_family == AF_INET6
                          ? ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port)
                          : ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
    }
    Handle h = FromSocket(s);
    Record(h, Kind::kSocket);
    return h;
}

Handle Accept(Handle listening, NetFailure& failure) {
    for (;;) {
        SOCKET s = accept(SocketOf(listening), nullptr, nullptr);
        if (s != INVALID_SOCKET) {
            SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
            Handle h = FromSocket(s);
            Record(h, Kind::kSocket);
            SendAtOnce(h);
            return h;
        }
        const int error = WSAGetLastError();
        if (error == WSAEINTR || error == WSAECONNRESET) continue;
        failure = {false, ErrorText(error)};
        return kNoHandle;
    }
}

Handle Connect(const std::string& host, const std::string& port, NetFailure& failure) {
    addrinfo* list = Resolve(host, port, 0, failure);
    if (!list) return kNoHandle;
    SOCKET s = INVALID_SOCKET;
    std::string why = "no address";
    for (addrinfo* a = list; a; a = a->ai_next) {
        s = NewSocket(a);
        if (s == INVALID_SOCKET) continue;
        if (connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) == 0) break;
        why = ErrorText(WSAGetLastError());
        closesocket(s);
        s = INVALID_SOCKET;
    }
    freeaddrinfo(list);
    if (s == INVALID_SOCKET) {
        failure = {false, why};
        return kNoHandle;
    }
    Handle h = FromSocket(s);
    Record(h, Kind::kSocket);
    SendAtOnce(h);
    return h;
}

std::string LocalAddress(Handle socket) {
    sockaddr_storage ss{};
    int len = sizeof ss;
    if (getsockname(SocketOf(socket), reinterpret_cast<sockaddr*>(&ss), &len) != 0) return "?";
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
    BOOL one = TRUE;
    setsockopt(SocketOf(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one),
               sizeof one);
}

bool IsSocket(Handle handle) { return handle.Valid() && KindOf(handle) == Kind::kSocket; }

bool IsConnected(Handle socket) {
    sockaddr_storage peer{};
    int len = sizeof peer;
    return getpeername(SocketOf(socket), reinterpret_cast<sockaddr*>(&peer), &len) == 0 ||
           WSAGetLastError() != WSAENOTCONN;
}

}  // namespace os
