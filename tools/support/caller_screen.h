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
    // glyph. Where the DOS ANSI driver that BBS terminals follow differs from a VT100
    // (which libvterm emulates), the terminal does as the driver does: ESC [2J also homes
    // the cursor, and ESC [s and ESC [u save and restore the cursor position. A sequence
    // with more than 16 parameters loses the ones after the 16th, as a terminal with room
    // for 16 drops the rest (libvterm itself would write past its array). A sequence cut
    // by the end of the bytes goes on with the next Feed.
    void Feed(std::string_view bytes);

    // The cell at row, column (1-based): its character as a CP437 byte (' ' for an empty
    // cell, '?' for a glyph outside CP437) and its colours as a PC attribute byte. A
    // colour of the 256-colour palette past its first 16, or an RGB colour, is the
    // nearest of the 16 colours of the VGA text palette.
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
    // Where the parser of libvterm stands, followed byte for byte, so that what it would
    // take for one sequence is known before it sees the bytes.
    enum class Parse : std::uint8_t {
        kText,
        kEscape,       // after ESC, through its intermediate bytes
        kCsiLeader,    // after ESC [: private leader bytes 3Ch-3Fh
        kCsiArgs,      // parameters
        kCsiIntermed,  // intermediate bytes 20h-2Fh before the final byte
    };
    // Passes one byte on towards libvterm (into out), holding a control sequence until its
    // final byte decides what the terminal does with it.
    void Filter(char c, std::string& out);
    void EndSequence(char final_byte, std::string& out);
    void Write(std::string& out);

    // A control sequence's parameters that libvterm has room for.
    static constexpr int kMaxParams = 16;

    int rows_;
    int columns_;
    Kind kind_;
    VTerm* vt_;
    VTermScreen* screen_;
    int scrolled_ = 0;

    Parse parse_ = Parse::kText;
    std::string held_;           // the escape or control sequence so far
    int separators_ = 0;         // parameter separators of the held sequence
    bool dropping_ = false;      // past its 16th parameter
    bool leader_ = false;        // a private leader byte came (ESC [?...)
    bool intermediate_ = false;  // an intermediate byte came after the parameters
    int first_param_ = -1;       // the first parameter's value, -1 while it has none
    bool first_done_ = false;    // a separator ended the first parameter
    bool saved_ = false;         // ESC [s saved a position
    int saved_row_ = 0, saved_column_ = 0;
};

}  // namespace spintest
