// A handle as the POSIX file descriptor it holds, and back.
#pragma once

#include "platform/host/os/handle.h"

namespace os {

inline int Fd(Handle handle) { return static_cast<int>(handle.Value()); }
inline Handle FromFd(int fd) { return fd >= 0 ? Handle(fd) : kNoHandle; }

}  // namespace os
