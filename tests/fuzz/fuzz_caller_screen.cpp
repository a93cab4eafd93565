// The caller's screen that the tests, spinview and spincheck draw with (libvterm behind
// tools/support's filter) over arbitrary bytes: every kind of terminal, at any size, fed
// the bytes whole or in pieces cut anywhere, renders them and reads every cell back, the
// cursor always on the screen.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tools/support/caller_screen.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    using Kind = spintest::CallerScreen::Kind;
    const Kind kinds[] = {Kind::kCp437, Kind::kUtf8, Kind::kCp437Plain};
    const Kind kind = kinds[data[0] % 3];
    const int rows = 1 + data[1] % 60;
    const int columns = data[1] & 0x80 ? 80 + data[2] % 200 : 80;
    // Pieces of 1 to 64 bytes, or the whole at once.
    const std::size_t piece = data[0] & 0x80 ? 1 + (data[2] & 0x3F) : size;
    data += 3;
    size -= 3;
    spintest::CallerScreen screen(rows, kind, columns);
    for (std::size_t at = 0; at < size; at += piece) {
        const std::size_t n = size - at < piece ? size - at : piece;
        screen.Feed(std::string_view(reinterpret_cast<const char*>(data + at), n));
    }
    unsigned sum = 0;
    for (int row = 1; row <= rows; ++row)
        for (int column = 1; column <= columns; ++column)
            sum += static_cast<unsigned char>(screen.Char(row, column)) + screen.Attr(row, column);
    if (screen.CursorRow() < 1 || screen.CursorRow() > rows || screen.CursorColumn() < 1 ||
        screen.CursorColumn() > columns || screen.ScrolledRows() < 0)
        __builtin_trap();
    return static_cast<int>(sum & 0);
}
