// spincheck's pictures: a caller's screen drawn by libansilove, and a contact sheet of a
// whole set drawn with libgd.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace spincheck {

using Png = std::vector<unsigned char>;

// Draws what a caller's terminal of 80 columns shows of the bytes, down to its last row
// that holds something: a CP437 ANSI terminal, or (ansi false) one without ANSI, which
// shows an ESC as its glyph. The terminal (libvterm) carries out the bytes, wraps as it
// does and erases what backspaces erase; libansilove draws its cells (the IBM PC font, 8
// pixels a column, 16 a row). Writes the PNG to png_path and returns it, empty on failure
// with the reason in error.
Png RenderCallerScreen(std::string_view caller_bytes, bool ansi, const std::string& png_path,
                       std::string& error);

struct SheetRow {
    std::string label;
    Png ansi, plain;  // empty: the screen has no rendition
};

// One row per screen: its label, then what an ANSI caller and a plain-text caller see, at
// half size, cut to the first 25 rows. Returns false with the reason in error.
bool WriteContactSheet(const std::string& path, const std::string& title,
                       const std::vector<SheetRow>& rows, std::string& error);

}  // namespace spincheck
