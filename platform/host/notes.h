// What the sysop should be told about the machine as the door found it (a COM port the
// door opened that has no line, a terminal too small for the local screen). Each note is
// said once, on standard error, when the host program ends and the terminal is its own
// again, after the door's own last words on the local screen.
#pragma once

#include <string>

namespace host {

// Keeps the note for the end; the same text noted again is said only once.
void NoteForSysop(const std::string& text);
// Writes the notes kept so far to standard error and forgets them.
void SayNotes();

}  // namespace host
