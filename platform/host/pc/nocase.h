// Names compared in either case of the ASCII letters, as the settings' values and DOS's
// file names are.
#pragma once

#include <algorithm>
#include <string_view>

namespace host {

inline bool EqualNoCase(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [&lower](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace host
