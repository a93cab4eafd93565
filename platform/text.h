// Length-prefixed text of at most 255 characters of an 8-bit code page, as the BBS's
// records and the door's messages use it. Freestanding: no allocation, no library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

struct Text {
    static constexpr std::size_t kMax = 255;

    std::uint8_t len = 0;
    char ch[kMax] = {};

    constexpr Text() = default;
    constexpr Text(std::string_view s) { Assign(s); }               // NOLINT: implicit on purpose
    constexpr Text(const char* s) { Assign(std::string_view(s)); }  // NOLINT

    constexpr void Assign(std::string_view s) {
        len = 0;
        Append(s);
    }
    // Appends as much of s as fits; the rest is cut, as a 255-character string would.
    constexpr Text& Append(std::string_view s) {
        for (char c : s) {
            if (len >= kMax) break;
            ch[len++] = c;
        }
        return *this;
    }
    constexpr Text& Append(char c) {
        if (len < kMax) ch[len++] = c;
        return *this;
    }
    constexpr Text& operator+=(std::string_view s) { return Append(s); }
    constexpr Text& operator+=(char c) { return Append(c); }
    // Keeps the first n characters.
    constexpr void Cut(std::size_t n) {
        if (n < len) len = static_cast<std::uint8_t>(n);
    }

    constexpr std::string_view View() const { return {ch, len}; }
    constexpr operator std::string_view() const { return View(); }  // NOLINT
    constexpr std::size_t Size() const { return len; }
    constexpr bool Empty() const { return len == 0; }
    constexpr char operator[](std::size_t i) const { return ch[i]; }
    constexpr char& operator[](std::size_t i) { return ch[i]; }
    constexpr char Last() const { return len ? ch[len - 1] : '\0'; }

    // Writes the text zero-terminated into out (room bytes), cutting when needed.
    constexpr void CopyZ(char* out, std::size_t room) const {
        if (room == 0) return;
        std::size_t n = len < room - 1 ? len : room - 1;
        for (std::size_t i = 0; i < n; ++i) out[i] = ch[i];
        out[n] = '\0';
    }
};

constexpr bool operator==(const Text& a, std::string_view b) { return a.View() == b; }
constexpr bool operator==(const Text& a, const Text& b) { return a.View() == b.View(); }
constexpr bool operator==(const Text& a, const char* b) { return a.View() == std::string_view(b); }

inline constexpr Text operator+(const Text& a, std::string_view b) {
    Text r(a);
    r.Append(b);
    return r;
}

}  // namespace platform
