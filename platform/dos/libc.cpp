// What the compiler calls behind the core's back: the memory functions and the 64-bit
// division helpers. The 32-bit libgcc cannot serve: its code is for a 32-bit code
// segment, and this program runs in a 16-bit one.
#include <cstddef>
#include <cstdint>

#include "platform/runtime.h"

extern "C" {

// String instructions through ES:DI and DS:SI; ES = DS throughout the program.
void* memcpy(void* dest, const void* src, std::size_t n) {
    void* d = dest;
    asm volatile("rep movsb" : "+D"(d), "+S"(src), "+c"(n) : : "memory");
    return dest;
}

void* memmove(void* dest, const void* src, std::size_t n) {
    auto* d = static_cast<unsigned char*>(dest);
    auto* s = static_cast<const unsigned char*>(src);
    if (d <= s || d >= s + n) return memcpy(dest, src, n);
    // Overlap with the destination above: copy backwards.
    d += n - 1;
    s += n - 1;
    asm volatile("std\n\trep movsb\n\tcld" : "+D"(d), "+S"(s), "+c"(n) : : "memory");
    return dest;
}

void* memset(void* dest, int c, std::size_t n) {
    void* d = dest;
    asm volatile("rep stosb" : "+D"(d), "+c"(n) : "a"(c) : "memory");
    return dest;
}

void* memchr(const void* s, int c, std::size_t n) {
    auto* p = static_cast<const unsigned char*>(s);
    for (std::size_t i = 0; i < n; ++i) {
        if (p[i] == static_cast<unsigned char>(c)) return const_cast<unsigned char*>(p + i);
    }
    return nullptr;
}

int memcmp(const void* a, const void* b, std::size_t n) {
    auto* p = static_cast<const unsigned char*>(a);
    auto* q = static_cast<const unsigned char*>(b);
    for (std::size_t i = 0; i < n; ++i) {
        if (p[i] != q[i]) return p[i] < q[i] ? -1 : 1;
    }
    return 0;
}

std::size_t strlen(const char* s) {
    std::size_t n = 0;
    while (s[n]) ++n;
    return n;
}

// Unsigned 64-bit division by shift and subtract, with 32-bit halves only, so the
// compiler does not turn it back into a call to itself.
static std::uint64_t DivMod(std::uint64_t n, std::uint64_t d, std::uint64_t* rem) {
    if (d == 0) {
        asm volatile("int $0");  // divide error, as the hardware would raise
    }
    std::uint64_t q = 0, r = 0;
    for (int i = 63; i >= 0; --i) {
        r = (r << 1) | ((n >> i) & 1);
        if (r >= d) {
            r -= d;
            q |= static_cast<std::uint64_t>(1) << i;
        }
    }
    if (rem) *rem = r;
    return q;
}

std::uint64_t __udivdi3(std::uint64_t n, std::uint64_t d) { return DivMod(n, d, nullptr); }

std::uint64_t __umoddi3(std::uint64_t n, std::uint64_t d) {
    std::uint64_t r;
    DivMod(n, d, &r);
    return r;
}

std::int64_t __divdi3(std::int64_t n, std::int64_t d) {
    bool neg = (n < 0) != (d < 0);
    std::uint64_t un = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
    std::uint64_t ud = d < 0 ? 0 - static_cast<std::uint64_t>(d) : static_cast<std::uint64_t>(d);
    std::uint64_t q = DivMod(un, ud, nullptr);
    return static_cast<std::int64_t>(neg ? 0 - q : q);
}

std::int64_t __moddi3(std::int64_t n, std::int64_t d) {
    std::uint64_t un = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
    std::uint64_t ud = d < 0 ? 0 - static_cast<std::uint64_t>(d) : static_cast<std::uint64_t>(d);
    std::uint64_t r;
    DivMod(un, ud, &r);
    return static_cast<std::int64_t>(n < 0 ? 0 - r : r);
}

// A pure virtual call or a static guard would need these; the core has none, but an
// empty definition keeps a stray reference from breaking the link.
void __cxa_pure_virtual() {
    for (;;) asm volatile("hlt");
}

}  // extern "C"

extern "C" {
// Static objects with destructors register them here; a DOS program ends with 4Ch and
// runs none of them, like the C runtimes of the platform.
void* __dso_handle = nullptr;
int __cxa_atexit(void (*)(void*), void*, void*) { return 0; }
}

// The library's checked accessors (string_view::substr and the like) report a bad index
// by throwing; without exceptions that ends the program with a range-check error.
namespace std {
[[noreturn]] void __throw_out_of_range_fmt(const char*, ...) { platform::RunError(201); }
[[noreturn]] void __throw_out_of_range(const char*) { platform::RunError(201); }
[[noreturn]] void __throw_length_error(const char*) { platform::RunError(201); }
[[noreturn]] void __throw_logic_error(const char*) { platform::RunError(201); }
}  // namespace std
