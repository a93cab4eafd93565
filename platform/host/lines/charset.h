// The caller's character set on a host line. The doors speak CP437; a caller on a UTF-8
// terminal gets each CP437 byte from 80h up as the UTF-8 of its glyph, and what that
// caller types in UTF-8 comes back as the CP437 byte of the character ('?' when CP437 has
// none). Bytes below 80h (text, escape sequences, control bytes) pass as they are.
//
// The translation wraps the line the UART talks to, so the UART still paces one CP437
// byte per character time in both directions: the line's rate is that of the CP437 bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/host/pc/config.h"
#include "platform/host/pc/line.h"

namespace host {

// "cp437" or "utf-8" (any case, "utf8" too); false for anything else.
bool ParseCharset(std::string_view name, Charset& charset);

// The UTF-8 of one CP437 byte as the caller's terminal should show it: bytes below 80h
// unchanged, 80h-FFh as their glyph.
std::string_view Cp437ToUtf8(std::uint8_t byte);
// The CP437 byte 80h-FFh whose glyph is this code point; 0 when there is none.
std::uint8_t Cp437OfCodePoint(std::uint32_t code_point);

// UTF-8 read byte by byte into CP437 bytes. A malformed sequence gives one '?' and the
// byte that broke it starts over.
class Utf8ToCp437 {
public:
    // Feeds one byte; returns how many CP437 bytes it completed (0, 1 or 2) into out.
    int Feed(std::uint8_t byte, std::uint8_t out[2]);
    bool Pending() const { return need_ != 0; }
    void Reset() { need_ = 0; }

private:
    std::uint32_t code_ = 0, min_ = 0;
    int need_ = 0;  // continuation bytes still to come
};

// The line as the UART sees it with the caller's character set applied; cp437 gives the
// line back unchanged.
std::unique_ptr<Line> WithCharset(std::unique_ptr<Line> line, Charset charset);

}  // namespace host
