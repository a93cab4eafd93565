// Test support: DOS folder paths of an exact length, made of 8.3 names so that the
// emulated DOS keeps every character (it cuts longer names to 8.3, as DOS does).
#pragma once

#include <cstddef>
#include <string>

namespace spintest {

// "\AAAAAAAA\BBBBBBBB..." of exactly `length` characters (0, or 2 and more).
inline std::string DosFoldersOfLength(std::size_t length) {
    std::string out;
    char letter = 'A';
    while (out.size() < length) {
        std::size_t left = length - out.size();
        // Parts of 2 to 9 characters (a backslash and 1 to 8 letters), never leaving 1.
        std::size_t part = left >= 11 || left == 9 ? 9 : left == 10 ? 5 : left;
        out += '\\';
        out += std::string(part - 1, letter++);
    }
    return out;
}

}  // namespace spintest
