// What the Windows layer's files share: the system's headers in the order Winsock needs,
// a handle as the SOCKET or HANDLE value it holds, what kind of object a handle is, and
// the conversion of the machine's 8-bit texts (paths, device names) to the system's wide
// ones.
#pragma once

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on

#include <string>

#include "platform/host/os/handle.h"

namespace os {

inline HANDLE Win(Handle handle) { return reinterpret_cast<HANDLE>(handle.Value()); }
inline Handle FromWin(HANDLE h) {
    return h == INVALID_HANDLE_VALUE || h == nullptr ? kNoHandle
                                                     : Handle(reinterpret_cast<std::intptr_t>(h));
}
inline Handle FromSocket(SOCKET s) {
    return s == INVALID_SOCKET ? kNoHandle : Handle(static_cast<std::intptr_t>(s));
}

// What a handle holds, as far as reading, writing and waiting on it differ.
enum class Kind {
    kFile,     // a disk file: always ready, a read of 0 bytes is its end
    kSocket,   // a Winsock socket
    kPipe,     // an anonymous or named pipe: bytes are looked for before a read
    kConsole,  // a console's input or output
    kSerial,   // a COM port, opened not to wait on reads
    kOther,    // the null device and the like: always ready
};
// The kind of a handle: the layer's own handles are recorded when made; any other (one
// inherited, a standard stream) is asked once.
Kind KindOf(Handle handle);
// Records a handle the layer made itself (and so may close).
void Record(Handle handle, Kind kind);
void Forget(Handle handle);
// Whether the layer made the handle; one handed to the program (a BBS's socket) is not
// closed by it.
bool Own(Handle handle);

// The socket to make Winsock calls on for a handle: the handle itself, or, for an inherited
// socket that Winsock in this process does not take (wine's does not), this process's own
// copy of it (see Adopt in socket.cpp).
SOCKET SocketOf(Handle handle);
// The copy made for an inherited socket, or INVALID_SOCKET when the handle needs none.
SOCKET AdoptedCopy(Handle handle);
// Ends the wait's use of a socket (wait.cpp): its event is no longer tied to it, and the
// socket may be set to block again.
void ReleaseSocketEvent(SOCKET socket);
// Starts Winsock once.
void StartWinsock();

// A text of the machine (8-bit, in the console's code page, the ANSI one without a
// console) as the system's wide text, and back.
std::wstring Wide(const char* text);
std::string Narrow(const wchar_t* text);

// The last error of a Winsock call, or of any other call.
inline SystemError LastSocketError() { return WSAGetLastError(); }
inline SystemError LastError() { return static_cast<SystemError>(GetLastError()); }

// Set once a console close, Ctrl-C or Ctrl-Break has come (process.cpp): from then on every
// connection reads as ended, so the door takes the carrier-loss path.
bool Interrupted();
// An event set at the same moment, which the wait includes.
HANDLE InterruptEvent();

}  // namespace os
