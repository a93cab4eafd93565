// The wait on handles: WaitForMultipleObjects() on the sockets' Winsock events, the
// console's input, and the event a console close, Ctrl-C or Ctrl-Break sets, with the
// timeout as its timer. What each handle is ready for is looked at before the wait and
// after it: select() and a peek for sockets, the bytes waiting in a pipe or a serial
// device, the events in the console's input. Pipes and serial devices have no event to
// wait on: while one is waited on the wait looks again every millisecond. Nor is the
// console's input waited on (under wine a wait on it does not return, its time-out
// included): its events are looked for every 10 ms, soon enough for a typed key.
#include "platform/host/os/wait.h"

#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/host/os/clock.h"
#include "platform/host/os/windows/win.h"
// (After windows.h, which it needs.)
#include <mmsystem.h>

namespace os {

namespace {

struct SocketEvent {
    WSAEVENT event = WSA_INVALID_EVENT;
    bool closed = false;  // the far side closed its sending half (FD_CLOSE came)
};

struct Events_ {
    std::mutex lock;
    std::unordered_map<SOCKET, SocketEvent> sockets;
};

Events_& E() {
    static Events_* e = new Events_;  // used at exit by the restore steps
    return *e;
}

// The socket's event, tied to it at its first wait; what happened since the last look is
// taken (which resets the event).
SocketEvent& EventOf(SOCKET s) {
    Events_& e = E();
    SocketEvent& se = e.sockets[s];
    if (se.event == WSA_INVALID_EVENT) {
        se.event = WSACreateEvent();
        WSAEventSelect(s, se.event,
                       FD_READ | FD_WRITE | FD_CLOSE | FD_ACCEPT | FD_CONNECT | FD_OOB);
    }
    WSANETWORKEVENTS happened{};
    if (WSAEnumNetworkEvents(s, se.event, &happened) == 0 && (happened.lNetworkEvents & FD_CLOSE))
        se.closed = true;
    return se;
}

Events LookAtSocket(SOCKET s, Events wanted, bool closed) {
    if (Interrupted()) return kHangUp | kReadable;
    fd_set r, w, x;
    FD_ZERO(&r);
    FD_ZERO(&w);
    FD_ZERO(&x);
    FD_SET(s, &r);
    FD_SET(s, &w);
    FD_SET(s, &x);
    timeval now{0, 0};
    if (select(0, &r, &w, &x, &now) < 0)
        return WSAGetLastError() == WSAENOTSOCK ? kInvalid : kError;
    Events ready = 0;
    if (FD_ISSET(s, &w)) ready |= kWritable;
    if (FD_ISSET(s, &x)) ready |= kError;
    if (FD_ISSET(s, &r)) {
        ready |= kReadable;
        char c = 0;
        int n = recv(s, &c, 1, MSG_PEEK);
        if (n == 0) {
            ready |= kPeerClosed;
        } else if (n < 0) {
            const int error = WSAGetLastError();
            if (error != WSAEWOULDBLOCK && error != WSAEINVAL && error != WSAENOTCONN)
                ready |= kHangUp;  // a reset connection (or a listening socket's caller)
        }
    }
    if (closed) ready |= kPeerClosed;
    return ready & (wanted | kError | kHangUp | kInvalid);
}

Events LookAtPipe(HANDLE h, Events wanted) {
    if (Interrupted()) return kHangUp | kReadable;
    DWORD there = 0;
    if (!PeekNamedPipe(h, nullptr, 0, nullptr, &there, nullptr))
        return GetLastError() == ERROR_INVALID_HANDLE ? kInvalid : kHangUp | kReadable;
    return ((there ? kReadable : 0) | kWritable) & (wanted | kHangUp);
}

Events LookAtSerial(HANDLE h, Events wanted) {
    if (Interrupted()) return kHangUp | kReadable;
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(h, &errors, &status)) return kError;
    return ((status.cbInQue ? kReadable : 0) | kWritable) & wanted;
}

Events LookAtConsole(HANDLE h, Events wanted) {
    DWORD n = 0;
    if (!GetNumberOfConsoleInputEvents(h, &n)) return (kReadable | kWritable) & wanted;
    return ((n ? kReadable : 0) | kWritable) & wanted;
}

constexpr std::uint64_t kNoPoll = ~std::uint64_t{0};
constexpr std::uint64_t kPipePollMs = 1, kConsolePollMs = 10;

// Fills in what each item is ready for; how many are; in poll_ms, how soon one of them that
// has no event to wait on needs looking at again (kNoPoll: none).
int Look(Waiting* items, std::size_t count, std::vector<HANDLE>& objects, std::uint64_t& poll_ms) {
    int ready = 0;
    objects.clear();
    objects.push_back(InterruptEvent());
    poll_ms = kNoPoll;
    std::lock_guard<std::mutex> hold(E().lock);
    for (std::size_t i = 0; i < count; ++i) {
        Waiting& it = items[i];
        it.ready = 0;
        if (!it.handle.Valid()) {
            it.ready = kInvalid;
        } else {
            switch (KindOf(it.handle)) {
                case Kind::kSocket: {
                    const SOCKET s = SocketOf(it.handle);
                    SocketEvent& se = EventOf(s);
                    objects.push_back(se.event);
                    it.ready = LookAtSocket(s, it.wanted, se.closed);
                    break;
                }
                case Kind::kPipe:
                    poll_ms = kPipePollMs;
                    it.ready = LookAtPipe(Win(it.handle), it.wanted);
                    break;
                case Kind::kSerial:
                    poll_ms = kPipePollMs;
                    it.ready = LookAtSerial(Win(it.handle), it.wanted);
                    break;
                case Kind::kConsole:
                    if (poll_ms > kConsolePollMs) poll_ms = kConsolePollMs;
                    it.ready = LookAtConsole(Win(it.handle), it.wanted);
                    break;
                default:
                    it.ready = (kReadable | kWritable) & it.wanted;
                    break;
            }
        }
        if (it.ready) ++ready;
    }
    return ready;
}

}  // namespace

void ReleaseSocketEvent(SOCKET s) {
    Events_& e = E();
    std::lock_guard<std::mutex> hold(e.lock);
    auto it = e.sockets.find(s);
    if (it == e.sockets.end()) return;
    WSAEventSelect(s, nullptr, 0);
    WSACloseEvent(it->second.event);
    e.sockets.erase(it);
}

int WaitOn(Waiting* items, std::size_t count, std::uint64_t timeout_ns) {
    // The system's timer ticks every millisecond while the program runs, not every 15.6
    // ms: the machine's waits are a few milliseconds long.
    static const bool fine_timer = timeBeginPeriod(1) == TIMERR_NOERROR;
    (void)fine_timer;
    std::vector<HANDLE> objects;
    std::uint64_t poll_ms = kNoPoll;
    int ready = Look(items, count, objects, poll_ms);
    if (ready || timeout_ns == 0) return ready;
    const std::uint64_t start = MonotonicNanos();
    for (;;) {
        const std::uint64_t waited = MonotonicNanos() - start;
        if (waited >= timeout_ns) return 0;
        std::uint64_t ms = (timeout_ns - waited + 999'999) / 1'000'000;
        if (ms > poll_ms) ms = poll_ms;
        if (ms > 0x7fffffff) ms = 0x7fffffff;
        const DWORD n = objects.size() < MAXIMUM_WAIT_OBJECTS ? static_cast<DWORD>(objects.size())
                                                              : MAXIMUM_WAIT_OBJECTS;
        const DWORD woke = WaitForMultipleObjects(n, objects.data(), FALSE, static_cast<DWORD>(ms));
        if (woke == WAIT_FAILED) return -1;
        ready = Look(items, count, objects, poll_ms);
        if (ready) return ready;
        if (woke == WAIT_TIMEOUT && poll_ms == kNoPoll) return 0;
    }
}

}  // namespace os
