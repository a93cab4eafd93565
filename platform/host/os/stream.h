// Handles that carry a stream of bytes (a socket, a pipe, a terminal, a serial device):
// reading and writing without waiting, what a handle shared with another program was set
// to, the process's standard streams and terminals.
#pragma once

#include <cstddef>
#include <string>

#include "platform/host/os/handle.h"

namespace os {

enum class Io {
    kDone,        // `count` bytes moved
    kWouldBlock,  // nothing to read yet, or no room to write: try again once it is ready
    kEnd,         // reading: the far side ended the stream
    kFailed,      // `error` says why (writing: a far side that has gone, for instance)
};
struct IoResult {
    Io status = Io::kFailed;
    std::size_t count = 0;
    SystemError error = 0;
};

// One read or write of at most `size` bytes on a non-blocking handle; an interrupted call
// is made again.
IoResult Read(Handle handle, void* buffer, std::size_t size);
IoResult Write(Handle handle, const void* data, std::size_t size);
void Close(Handle handle);

// What a line changes on a handle it may share with the program that handed the caller
// over (a BBS's socket, its standard streams), as it was when the line took it: the
// values are the system's own (POSIX: the file status flags and, for a TCP socket,
// TCP_NODELAY); -1 where not known or not there.
struct Borrowed {
    Handle handle;
    int flags = -1;
    int no_delay = -1;
};
// Reads what the handle is set to now (kNoHandle: nothing).
Borrowed Borrow(Handle handle);
// Sets the borrowed handle not to block reads and writes.
void UseNonBlocking(const Borrowed& borrowed);
// A TCP socket that gathers small writes into larger packets (Nagle's algorithm).
bool GathersSmallWrites(const Borrowed& borrowed);
// Puts back what Borrow read. Safe in a signal handler.
void GiveBack(const Borrowed& borrowed);

// The handle is not inherited by programs this one starts.
void KeepFromChildren(Handle handle);

Handle StandardInput();
Handle StandardOutput();
Handle StandardError();
bool IsTerminal(Handle handle);
// The two handles are open on the same terminal, socket, pipe or file (false when either
// is not open).
bool SameStream(Handle a, Handle b);

// The process's standard input and output as handles of their own, kept from child
// programs; the standard streams then read and write nothing (the null device), so nothing
// else in the process writes into them or reads from them. False, with the system's
// words in `error`, when one of them is not open.
bool TakeStandardStreams(Handle& in, Handle& out, std::string& error);

// A terminal's modes made raw (every key at once, no echo, no translation of what is
// written), given back as they were at the end of the process (a restore step). Nothing
// for a handle that is no terminal.
void MakeRawUntilExit(Handle terminal);

}  // namespace os
