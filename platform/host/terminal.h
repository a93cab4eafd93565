// The sysop's terminal: while the door runs, the emulated video memory is drawn live in the
// terminal the program runs in (CP437 glyphs as Unicode, the 16 colours and blink, the
// hardware cursor's place and shape), and the terminal's keys become BIOS keystrokes
// (scan code and character) in the machine's keyboard buffer, as on the BBS machine's own
// keyboard. Drawn on the host's console (os/console.h: a terminal through ncursesw on POSIX).
//
// The view is on when standard output is a terminal and standard input and output are not
// the caller's line (a stdio line), or on the terminal device PC_TERMINAL names (for
// example PC_TERMINAL=/dev/pts/4, a second window); PC_TERMINAL=none turns it off.
#pragma once

#include <cstdint>
#include <string>

#include "platform/host/os/console.h"
#include "platform/host/pc/config.h"
#include "platform/host/pc/keyscript.h"

namespace host {

// Starts the view on the current machine (after SetUpPc) on `device`, the setting of
// PC_TERMINAL (MachineConfig::terminal); false when there is none. The terminal is given back
// by StopSysopTerminal, and in any case at process exit and on SIGINT, SIGTERM, SIGHUP
// and SIGQUIT.
bool StartSysopTerminal(const std::string& device);
// Gives the terminal back as it was; the program's final screen is then printed by the
// host program as for a terminal without the view. Safe to call more than once.
void StopSysopTerminal();

// A key typed on the console as the BIOS keystroke; false for a key that has none.
bool BiosKeyOf(const os::ConsoleKey& typed, KeyStroke& key);

}  // namespace host

namespace host {

// The view for the length of the host program's run: started once the machine is set up,
// given back when the scope ends, by return or by exception (before the program's own
// messages and its final screen are printed).
class SysopTerminalScope {
public:
    explicit SysopTerminalScope(const MachineConfig& settings) {
        StartSysopTerminal(settings.terminal);
    }
    ~SysopTerminalScope() { StopSysopTerminal(); }
    SysopTerminalScope(const SysopTerminalScope&) = delete;
    SysopTerminalScope& operator=(const SysopTerminalScope&) = delete;
};

}  // namespace host
