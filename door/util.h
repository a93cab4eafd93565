// The door library's small shared operations.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/text.h"

namespace door {

platform::Text PadLeft(std::string_view text, std::uint8_t width);
platform::Text PadRight(std::string_view text, std::uint8_t width);
platform::Text UpperCase(std::string_view text);
// a-z become A-Z; every other character is unchanged.
constexpr char UpperChar(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
bool FileExists(std::string_view path);
platform::Text LongToText(std::int32_t value);
std::int32_t TextToLong(std::string_view text);
// Joins a directory and a name with exactly one backslash.
platform::Text JoinPath(std::string_view dir, std::string_view name);
void HideCursor();
void ShowCursor();
void Toggle(std::uint8_t& flag);

}  // namespace door
