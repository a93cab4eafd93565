// Stream handles: recv() and send() on sockets, ReadFile() and WriteFile() on pipes, serial
// devices and files; what a shared socket was set to, the standard streams, a console's
// input modes.
#include "platform/host/os/stream.h"

#include <cstdio>

#include "platform/host/os/process.h"
#include "platform/host/os/windows/win.h"

namespace os {

namespace {

constexpr std::size_t kMostAtOnce = 1u << 30;

DWORD Part(std::size_t size) { return static_cast<DWORD>(size < kMostAtOnce ? size : kMostAtOnce); }

IoResult ReadSocket(Handle handle, void* buffer, std::size_t size) {
    if (Interrupted()) return {Io::kEnd, 0, 0};
    int n = recv(SocketOf(handle), static_cast<char*>(buffer), static_cast<int>(Part(size)), 0);
    if (n > 0) return {Io::kDone, static_cast<std::size_t>(n), 0};
    if (n == 0) return {Io::kEnd, 0, 0};
    const int error = WSAGetLastError();
    if (error == WSAEWOULDBLOCK) return {Io::kWouldBlock, 0, 0};
    if (error == WSAECONNRESET || error == WSAECONNABORTED || error == WSAESHUTDOWN)
        return {Io::kEnd, 0, 0};
    return {Io::kFailed, 0, error};
}

IoResult ReadPipe(Handle handle, void* buffer, std::size_t size) {
    if (Interrupted()) return {Io::kEnd, 0, 0};
    DWORD there = 0;
    if (!PeekNamedPipe(Win(handle), nullptr, 0, nullptr, &there, nullptr)) {
        const DWORD error = GetLastError();
        if (error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED)
            return {Io::kEnd, 0, 0};
        return {Io::kFailed, 0, static_cast<SystemError>(error)};
    }
    if (there == 0) return {Io::kWouldBlock, 0, 0};
    DWORD got = 0;
    if (!::ReadFile(Win(handle), buffer, Part(size) < there ? Part(size) : there, &got, nullptr))
        return {Io::kFailed, 0, LastError()};
    return {Io::kDone, got, 0};
}

}  // namespace

IoResult Read(Handle handle, void* buffer, std::size_t size) {
    switch (KindOf(handle)) {
        case Kind::kSocket:
            return ReadSocket(handle, buffer, size);
        case Kind::kPipe:
            return ReadPipe(handle, buffer, size);
        default:
            break;
    }
    DWORD got = 0;
    if (!::ReadFile(Win(handle), buffer, Part(size), &got, nullptr)) {
        const DWORD error = GetLastError();
        if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return {Io::kEnd, 0, 0};
        return {Io::kFailed, 0, static_cast<SystemError>(error)};
    }
    if (got > 0) return {Io::kDone, got, 0};
    // A serial device opened not to wait returns nothing when nothing came.
    return KindOf(handle) == Kind::kSerial ? IoResult{Io::kWouldBlock, 0, 0}
                                           : IoResult{Io::kEnd, 0, 0};
}

IoResult Write(Handle handle, const void* data, std::size_t size) {
    if (KindOf(handle) == Kind::kSocket) {
        int n =
            send(SocketOf(handle), static_cast<const char*>(data), static_cast<int>(Part(size)), 0);
        if (n >= 0) return {Io::kDone, static_cast<std::size_t>(n), 0};
        const int error = WSAGetLastError();
        if (error == WSAEWOULDBLOCK) return {Io::kWouldBlock, 0, 0};
        return {Io::kFailed, 0, error};
    }
    DWORD put = 0;
    if (!::WriteFile(Win(handle), data, Part(size), &put, nullptr))
        return {Io::kFailed, 0, LastError()};
    return {Io::kDone, put, 0};
}

void Close(Handle handle) {
    if (!handle.Valid()) return;
    if (KindOf(handle) == Kind::kSocket) {
        ReleaseSocketEvent(SocketOf(handle));
        if (Own(handle)) {
            closesocket(SocketOf(handle));
        } else if (SOCKET copy = AdoptedCopy(handle); copy != INVALID_SOCKET) {
            closesocket(copy);  // the process's own copy; the handed-over socket stays open
        }
    } else {
        CloseHandle(Win(handle));
    }
    Forget(handle);
}

// A socket's blocking mode cannot be read back on Windows: a socket handed over is taken
// to block, as sockets are made, and is set to block again when given back.
Borrowed Borrow(Handle handle) {
    Borrowed b;
    b.handle = handle;
    if (!handle.Valid()) return b;
    if (KindOf(handle) == Kind::kSocket) {
        b.flags = 0;
        DWORD no_delay = 0;
        int len = sizeof no_delay;
        if (getsockopt(SocketOf(handle), IPPROTO_TCP, TCP_NODELAY,
                       reinterpret_cast<char*>(&no_delay), &len) == 0)
            b.no_delay = no_delay ? 1 : 0;
    }
    return b;
}

void UseNonBlocking(const Borrowed& b) {
    if (!b.handle.Valid() || b.flags < 0) return;
    u_long on = 1;
    ioctlsocket(SocketOf(b.handle), FIONBIO, &on);
}

bool GathersSmallWrites(const Borrowed& b) { return b.no_delay == 0; }

void GiveBack(const Borrowed& b) {
    if (!b.handle.Valid() || b.flags < 0) return;
    const SOCKET s = SocketOf(b.handle);
    ReleaseSocketEvent(s);
    u_long off = 0;
    ioctlsocket(s, FIONBIO, &off);
    if (b.no_delay >= 0) {
        BOOL v = b.no_delay ? TRUE : FALSE;
        setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&v), sizeof v);
    }
}

void KeepFromChildren(Handle handle) { SetHandleInformation(Win(handle), HANDLE_FLAG_INHERIT, 0); }

Handle StandardInput() { return FromWin(GetStdHandle(STD_INPUT_HANDLE)); }
Handle StandardOutput() { return FromWin(GetStdHandle(STD_OUTPUT_HANDLE)); }
Handle StandardError() { return FromWin(GetStdHandle(STD_ERROR_HANDLE)); }

// The same object: the same handle or socket, the same disk file, or both the console.
bool SameStream(Handle a, Handle b) {
    if (!a.Valid() || !b.Valid()) return false;
    if (a == b) return true;
    const Kind kind = KindOf(a);
    if (kind != KindOf(b)) return false;
    switch (kind) {
        case Kind::kSocket:
            return SocketOf(a) == SocketOf(b);
        case Kind::kConsole:
            return true;
        case Kind::kFile: {
            BY_HANDLE_FILE_INFORMATION x{}, y{};
            return GetFileInformationByHandle(Win(a), &x) &&
                   GetFileInformationByHandle(Win(b), &y) &&
                   x.dwVolumeSerialNumber == y.dwVolumeSerialNumber &&
                   x.nFileIndexHigh == y.nFileIndexHigh && x.nFileIndexLow == y.nFileIndexLow;
        }
        default:
            return false;
    }
}
bool IsTerminal(Handle handle) { return handle.Valid() && KindOf(handle) == Kind::kConsole; }

bool TakeStandardStreams(Handle& in, Handle& out, std::string& error) {
    HANDLE self = GetCurrentProcess();
    HANDLE i = nullptr, o = nullptr;
    if (!DuplicateHandle(self, GetStdHandle(STD_INPUT_HANDLE), self, &i, 0, FALSE,
                         DUPLICATE_SAME_ACCESS) ||
        !DuplicateHandle(self, GetStdHandle(STD_OUTPUT_HANDLE), self, &o, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
        error = ErrorText(LastError());
        if (i) CloseHandle(i);
        return false;
    }
    HANDLE null =
        CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (null != INVALID_HANDLE_VALUE) {
        SetStdHandle(STD_INPUT_HANDLE, null);
        SetStdHandle(STD_OUTPUT_HANDLE, null);
    }
    // The C library keeps its own copies of the streams it started with.
    std::freopen("NUL", "r", stdin);
    std::freopen("NUL", "w", stdout);
    in = FromWin(i);
    out = FromWin(o);
    return true;
}

void MakeRawUntilExit(Handle terminal) {
    HANDLE h = Win(terminal);
    DWORD saved = 0;
    if (KindOf(terminal) != Kind::kConsole || !GetConsoleMode(h, &saved)) return;
    SetConsoleMode(h, saved & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                                                  ENABLE_PROCESSED_INPUT));
    HANDLE keep = nullptr;  // outlives the handle the caller closes
    HANDLE self = GetCurrentProcess();
    if (!DuplicateHandle(self, h, self, &keep, 0, FALSE, DUPLICATE_SAME_ACCESS)) return;
    AddRestoreStep([keep, saved] {
        SetConsoleMode(keep, saved);
        CloseHandle(keep);
    });
}

}  // namespace os
