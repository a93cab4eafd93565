// spincheck's pictures: a caller's bytes drawn by libansilove, and a contact sheet of a
// whole set drawn with libgd.
#pragma once

#include <string>
#include <vector>

namespace spincheck {

using Png = std::vector<unsigned char>;

// Draws the bytes in the file as an ANSI terminal of 80 columns shows them (libansilove's
// defaults: the IBM PC font, 8 pixels a column, 16 a row) and writes the PNG to png_path.
// Returns the PNG, empty on failure with the reason in error.
Png RenderCallerBytes(const std::string& bytes_path, const std::string& png_path,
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
