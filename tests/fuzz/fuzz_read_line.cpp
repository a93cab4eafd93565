// ReadLine and EofText over arbitrary bytes through a text file whose driver hands them
// over in pieces of a size taken from the input, against the line rules written out
// plainly: the file's first line end decides whether a LF alone ends a line, at most 255
// characters a line, up to the first Ctrl-Z.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/runtime.h"
#include "tests/fuzz/fuzz_machine.h"

namespace {

const std::uint8_t* g_data;
std::size_t g_size, g_pos, g_piece;

std::uint16_t MemRead(platform::TextFile& f) {
    std::size_t n = g_size - g_pos;
    if (n > g_piece) n = g_piece;
    if (n > f.buf_size) n = f.buf_size;
    for (std::size_t i = 0; i < n; ++i) f.buf[i] = static_cast<char>(g_data[g_pos + i]);
    g_pos += n;
    f.buf_pos = 0;
    f.buf_end = static_cast<std::uint16_t>(n);
    return 0;
}
std::uint16_t MemOpen(platform::TextFile& f) {
    f.in_out = MemRead;
    return 0;
}
std::uint16_t MemNothing(platform::TextFile&) { return 0; }

std::vector<std::string> Reference(const std::uint8_t* b, std::size_t size) {
    // The first CR or LF of the file decides: a LF first makes every LF (and a CR right
    // after it) a line end; otherwise only a CR (and a LF right after it) ends a line.
    std::size_t first = 0;
    while (first < size && b[first] != '\r' && b[first] != '\n' && b[first] != 0x1A) ++first;
    const bool unix_ends = first < size && b[first] == '\n';
    auto ends = [&](std::uint8_t c) { return c == '\r' || (unix_ends && c == '\n'); };
    std::vector<std::string> lines;
    std::size_t i = 0;
    do {
        std::string line;
        while (i < size && !ends(b[i]) && b[i] != 0x1A) {
            if (line.size() < 255) line += static_cast<char>(b[i]);
            ++i;
        }
        if (i < size && ends(b[i])) {
            const std::uint8_t pair = b[i] == '\r' ? '\n' : '\r';
            ++i;
            if (i < size && b[i] == pair) ++i;
        }
        lines.push_back(line);
    } while (!(i >= size || b[i] == 0x1A));
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    fuzz::StartMachine();
    g_piece = 1 + data[0] % 64;
    g_data = data + 1;
    g_size = size - 1;
    g_pos = 0;
    static char buffer[300];
    platform::TextFile f;
    platform::AssignText(f, "C:\\FUZZ");
    f.open = MemOpen;
    f.close = MemNothing;
    platform::SetTextBuf(f, buffer, static_cast<std::uint16_t>(1 + data[0] % 200));
    platform::ResetText(f);
    std::vector<std::string> got;
    platform::Text line;
    do {
        platform::ReadLine(f, line);
        got.emplace_back(line.View());
        if (got.size() > g_size + 1) __builtin_trap();  // no progress
    } while (!platform::EofText(f));
    platform::CloseText(f);
    if (got != Reference(g_data, g_size)) __builtin_trap();
    return 0;
}
