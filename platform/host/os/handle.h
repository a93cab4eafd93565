// Handles and error numbers of the host system. A handle is an open file, socket, terminal,
// pseudo-terminal or serial device; what it holds is the system's own (a file descriptor on
// POSIX; a Windows build keeps a SOCKET or HANDLE value in the same room). The layers above
// pass it on, compare it and test it for none, and look no further.
#pragma once

#include <cstdint>
#include <string>

namespace os {

class Handle {
public:
    constexpr Handle() = default;
    constexpr explicit Handle(std::intptr_t value) : value_(value) {}
    constexpr bool Valid() const { return value_ >= 0; }
    // The system's own value (a file descriptor on POSIX), for a setting or a message that
    // names it.
    constexpr std::intptr_t Value() const { return value_; }
    friend constexpr bool operator==(Handle, Handle) = default;

private:
    std::intptr_t value_ = -1;
};

inline constexpr Handle kNoHandle{};

// An error number of the system (errno on POSIX); 0 is none.
using SystemError = int;

// The system's words for an error, for a message.
std::string ErrorText(SystemError error);

}  // namespace os
