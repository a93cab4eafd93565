// A key as ncurses reports it, as the console's key (console.cpp; apart for its test).
#pragma once

#include "platform/host/os/console.h"

namespace os {

// `code` is a wide character or, with is_key_code, a KEY_ code; `alt` when it came right
// behind an ESC (a Meta prefix). Terminal types report Shift-, Ctrl-, Ctrl-Shift- and
// Alt-F1..F12 as F13-F24, F25-F36, F37-F48 and F49-F60.
ConsoleKey CursesKey(int code, bool is_key_code, bool alt);

}  // namespace os
