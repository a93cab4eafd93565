// The PC's character set: the glyph the text-mode character generator draws for each
// byte, shared by the screen dump, the sysop's terminal, the UTF-8 lines and the tools
// that show screens.
#pragma once

#include <array>
#include <string_view>

namespace host {

// UTF-8 of each CP437 byte as the text-mode character generator draws it (00h is blank).
extern const std::array<std::string_view, 256> kCp437Utf8;

}  // namespace host
