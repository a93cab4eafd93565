#include "platform/host/notes.h"

#include <algorithm>
#include <cstdio>
#include <vector>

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

}  // namespace host
