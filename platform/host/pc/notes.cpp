#include "platform/host/pc/notes.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/host/pc/cp437.h"

namespace host {

namespace {
std::vector<std::string>& Notes() {
    static std::vector<std::string> notes;
    return notes;
}
}  // namespace

void NoteForSysop(const std::string& text) {
    auto& notes = Notes();
    if (std::find(notes.begin(), notes.end(), text) == notes.end()) notes.push_back(text);
}

void SayNotes() {
    for (const std::string& n : Notes()) std::fprintf(stderr, "%s\n", n.c_str());
    std::fflush(stderr);
    Notes().clear();
}

std::vector<std::string> TakeNotes() {
    std::vector<std::string> notes;
    notes.swap(Notes());
    return notes;
}

std::string Printable(std::string_view bytes, Bytes kind, bool one_line) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        auto c = static_cast<std::uint8_t>(bytes[i]);
        if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            out += one_line ? ' ' : '\n';
            ++i;
        } else if (c < 0x20 || c == 0x7F || (c >= 0x80 && kind == Bytes::kUnknown)) {
            static const char kHex[] = "0123456789abcdef";
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else if (c >= 0x80) {
            out += kCp437Utf8[c];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace host
