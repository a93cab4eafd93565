// What the caller sees: the bytes the caller received rendered by a real terminal
// emulator (libvterm), 80x25, taller or wider, read back per cell as a CP437 byte and a PC
// attribute so it can be compared with the door's local screen.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct VTerm;
struct VTermScreen;

namespace spintest {

class CallerScreen {
public:
    // The caller's terminal: a BBS caller's CP437 terminal, or a UTF-8 terminal (which
    // takes the bytes as they come: a line set to utf-8 sends it glyphs in UTF-8).
    // kCp437Plain is a CP437 terminal without ANSI: an ESC shows as its glyph like the
    // other control bytes it does not carry out.
    enum class Kind { kCp437, kUtf8, kCp437Plain };
    // A taller screen keeps a whole long screen file in view, so no row scrolls away; a
    // wider one shows how far a line runs past the caller's 80 columns.
    explicit CallerScreen(int rows = 25, Kind kind = Kind::kCp437, int columns = 80);
    explicit CallerScreen(Kind kind) : CallerScreen(25, kind) {}
    ~CallerScreen();
    CallerScreen(const CallerScreen&) = delete;
    CallerScreen& operator=(const CallerScreen&) = delete;

    // Feeds bytes as a BBS caller's CP437 ANSI terminal receives them: bytes from 80h up
    // are glyphs (not C1 controls), and so are the control bytes other than NUL, BEL,
    // BS, TAB, LF, CR and ESC, so they are handed to the emulator as the UTF-8 of their
    // glyph; and ESC [2J also homes the cursor, as on the DOS ANSI driver that BBS
    // terminals follow (a VT100, which libvterm emulates, leaves the cursor in place).
    void Feed(std::string_view bytes);

    // The cell at row, column (1-based): its character as a CP437 byte (' ' for an empty
    // cell, '?' for a glyph outside CP437) and its colours as a PC attribute byte.
    char Char(int row, int column) const;
    std::uint8_t Attr(int row, int column) const;
    std::string Row(int row) const;  // the characters of a row
    int CursorRow() const;           // 1-based
    int CursorColumn() const;
    // Rows scrolled off the top so far (by line feeds and wraps on the bottom row).
    int ScrolledRows() const { return scrolled_; }
    int Rows() const { return rows_; }
    int Columns() const { return columns_; }

private:
    int rows_;
    int columns_;
    Kind kind_;
    VTerm* vt_;
    VTermScreen* screen_;
    int scrolled_ = 0;
};

}  // namespace spintest
