// TCP sockets: listening for one caller, connecting to a server, and what an inherited
// handle is.
#pragma once

#include <cstdint>
#include <string>

#include "platform/host/os/handle.h"

namespace os {

// Why a socket call failed: whether the address could not be resolved, and the system's
// words.
struct NetFailure {
    bool resolving = false;
    std::string reason;
};

// A socket listening on `address` (a name or a numeric address) and `port` (digits; "0"
// lets the system choose), for one caller at a time; the bound port in *bound_port.
Handle Listen(const std::string& address, const std::string& port, std::uint16_t* bound_port,
              NetFailure& failure);
// The next caller on a listening socket, with small writes sent at once.
Handle Accept(Handle listening, NetFailure& failure);
// A connection to the first of `host`'s addresses that takes it, with small writes sent
// at once.
Handle Connect(const std::string& host, const std::string& port, NetFailure& failure);
// The socket's own address as "ADDRESS:PORT" ("[ADDRESS]:PORT" for IPv6), "?" when unknown.
std::string LocalAddress(Handle socket);

// A TCP socket sends small writes at once instead of gathering them (no Nagle).
void SendAtOnce(Handle socket);

bool IsSocket(Handle handle);
// For a socket: whether it is connected to a peer (an unconnected one has no caller).
bool IsConnected(Handle socket);

}  // namespace os
