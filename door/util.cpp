// The door library's small shared operations.
#include "door/util.h"

#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/runtime.h"

namespace door {

namespace {
constexpr std::uint8_t kPadMax = 50;
}

platform::Text PadLeft(std::string_view text, std::uint8_t width) {
    if (width > kPadMax) width = kPadMax;
    platform::Text out;
    if (text.size() >= width) return platform::Text(text.substr(0, width));
    for (std::size_t i = text.size(); i < width; ++i) out += ' ';
    out += text;
    return out;
}

platform::Text PadRight(std::string_view text, std::uint8_t width) {
    if (width > kPadMax) width = kPadMax;
    if (text.size() >= width) return platform::Text(text.substr(0, width));
    platform::Text out(text);
    while (out.Size() < width) out += ' ';
    return out;
}

platform::Text UpperCase(std::string_view text) {
    platform::Text out(text);
    for (std::size_t i = 0; i < out.Size(); ++i) out[i] = UpperChar(out[i]);
    return out;
}

bool FileExists(std::string_view path) {
    // A path the files cannot be opened by is no file: the name tested is the name opened.
    if (!platform::PathFits(path)) return false;
    char z[platform::kPathRoom];
    platform::Text(path).CopyZ(z, sizeof z);
    std::uint16_t attributes = 0;
    if (platform::DosGetAttributes(z, attributes) != platform::kDosOk) return false;
    return (attributes & (platform::kAttrDirectory | platform::kAttrVolume)) == 0;
}

platform::Text LongToText(std::int32_t value) {
    char digits[12];
    int n = 0;
    // Work on the magnitude as unsigned so the most negative value has a magnitude too.
    std::uint32_t magnitude =
        value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    platform::Text out;
    if (value < 0) out += '-';
    while (n > 0) out += digits[--n];
    return out;
}

std::int32_t TextToLong(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;  // blanks only, not TABs
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i >= text.size()) return 0;
    std::uint32_t value = 0;
    if (text[i] == '$') {
        ++i;
        std::size_t digits = 0;
        for (; i < text.size(); ++i, ++digits) {
            char c = text[i];
            std::uint32_t d;
            if (c >= '0' && c <= '9')
                d = static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                d = static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                d = static_cast<std::uint32_t>(c - 'A' + 10);
            else
                return 0;
            if (digits == 8) return 0;  // more than 32 bits
            value = (value << 4) | d;
        }
        if (digits == 0) return 0;
        // The 32 bits are read as a signed number; the sign then applies to it.
        return static_cast<std::int32_t>(negative ? 0u - value : value);
    }
    // Decimal: the value must fit in a signed 32-bit number (-2147483648 included).
    const std::uint32_t limit = negative ? 0x80000000u : 0x7FFFFFFFu;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c < '0' || c > '9') return 0;
        auto d = static_cast<std::uint32_t>(c - '0');
        if (value > (limit - d) / 10) return 0;
        value = value * 10 + d;
    }
    return static_cast<std::int32_t>(negative ? 0u - value : value);
}

platform::Text JoinPath(std::string_view dir, std::string_view name) {
    platform::Text out(dir);
    if (out.Last() != '\\') out += '\\';
    out += name;
    return out;
}

namespace {
void SetCursorShape(std::uint8_t start, std::uint8_t end) {
    platform::Regs r;
    r.ax = 0x0100;
    r.cx = platform::Regs::Pair(start, end);
    platform::BiosCall(0x10, r);
}
}  // namespace

// Start line 20h switches the cursor off on every adapter.
void HideCursor() { SetCursorShape(0x20, 0); }
void ShowCursor() { SetCursorShape(6, 7); }

void Toggle(std::uint8_t& flag) { flag = flag ? 0 : 1; }

}  // namespace door
