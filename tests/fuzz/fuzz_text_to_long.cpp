// TextToLong over arbitrary text (UBSan watches the arithmetic), and the round trip of
// every 32-bit value through LongToText and back.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "door/util.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size < 255 ? size : 255);
    (void)door::TextToLong(text);
    if (size >= 4) {
        std::int32_t v = static_cast<std::int32_t>(data[0] | (data[1] << 8) | (data[2] << 16) |
                                                   (static_cast<std::uint32_t>(data[3]) << 24));
        if (door::TextToLong(door::LongToText(v)) != v) __builtin_trap();
    }
    return 0;
}
