// What the sysop should be told about the machine as the door found it (a COM port the
// door opened that has no line, a terminal too small for the local screen). Each note is
// said once, on standard error, when the host program ends and the terminal is its own
// again, after the door's own last words on the local screen.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace host {

// Keeps the note for the end; the same text noted again is said only once.
void NoteForSysop(const std::string& text);
// Writes the notes kept so far to standard error and forgets them.
void SayNotes();
// The notes kept so far, forgotten here (for a program that tells them elsewhere).
std::vector<std::string> TakeNotes();

// Bytes from a file or from the door as the host prints them: a CR LF as a line end (a
// blank with one_line), every other control byte as \xNN, so nothing in a file can move
// the sysop's cursor, set the terminal's title or clear it. Bytes 80h-FFh are the door's
// CP437 glyphs as UTF-8 (cp437), else \xNN too: a file's code page is not known.
enum class Bytes { kCp437, kUnknown };
std::string Printable(std::string_view bytes, Bytes kind, bool one_line = false);

}  // namespace host
