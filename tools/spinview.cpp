// spinview: the screen a caller's terminal shows for the bytes a door sent them (the
// file of a PC_COMn=file: line), rendered by a real terminal emulator (libvterm) at
// 80x25 and printed for this terminal: in colour when standard output is a terminal,
// else as 25 lines of text.
//
//   spinview FILE [utf-8]
//
// Without utf-8 the caller's terminal is a BBS caller's CP437 ANSI terminal; with it, a
// UTF-8 terminal behind a line set to PC_COMn_CHARSET=utf-8.
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "platform/host/pc/cp437.h"
#include "platform/host/pc/screendump.h"
#include "tools/support/caller_screen.h"

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::cout << "usage: spinview FILE [utf-8]\n";
        return 0;
    }
    if (argc < 2 || argc > 3 || (argc == 3 && std::strcmp(argv[2], "utf-8") != 0)) {
        std::cerr << "usage: spinview FILE [utf-8]\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "spinview: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    using spintest::CallerScreen;
    CallerScreen screen(argc == 3 ? CallerScreen::Kind::kUtf8 : CallerScreen::Kind::kCp437);
    screen.Feed(bytes);

    std::array<std::uint8_t, host::kDumpRows * host::kDumpColumns * 2> cells{};
    std::string text;
    for (int row = 1; row <= host::kDumpRows; ++row) {
        for (int col = 1; col <= host::kDumpColumns; ++col) {
            std::size_t at =
                static_cast<std::size_t>(((row - 1) * host::kDumpColumns + col - 1) * 2);
            cells[at] = static_cast<std::uint8_t>(screen.Char(row, col));
            cells[at + 1] = screen.Attr(row, col);
            text += host::kCp437Utf8[cells[at]];
        }
        text += '\n';
    }
    std::cout << (isatty(STDOUT_FILENO) ? host::CellsAnsi(cells.data()) : text) << std::flush;
    return 0;
}
