// The process around the machine: its environment, and the steps that give back what it
// borrowed (a terminal's modes, a shared socket's flags) at every end of the process.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace os {

// The process's environment strings ("NAME=value"), in the order the system keeps them.
std::vector<std::string> EnvironmentStrings();
// The program's arguments after its name, as 8-bit texts (POSIX: argv as it is; Windows:
// the command line's arguments in the console's code page, as paths are converted).
std::vector<std::string> ProgramArguments(int argc, char** argv);
// The program's name as its messages and the door log give it: argv[0] without its folder
// (and, on Windows, without ".exe").
std::string ProgramName(const char* argv0);
// Whether the program's standard error may reach no one: a Windows BBS often starts a door
// without a console. The host program then keeps a door log by default and logs the
// reasons a start failed there too.
bool StandardErrorMayBeLost();

// Steps run once at the end of the process, in reverse order: on return from main, on
// exit(), and on the fatal signals (POSIX: SIGINT, SIGTERM, SIGHUP, SIGQUIT; one the
// process was started ignoring stays ignored), after which the signal still ends the
// process. A step may run in a signal handler: it keeps to calls that are safe there.
int AddRestoreStep(std::function<void()> step);
void RemoveRestoreStep(int id);
void RunRestoreSteps();

// SIGHUP and SIGTERM (POSIX) as the caller's hang-up, as a BBS ends a door whose caller
// hung up: from this call on, the first of them only sets a flag (HangUpSignalled), which
// the lines turn into the carrier dropping, so the door leaves by its own carrier-loss way.
// A second one, or the flag still set a second later without EndHangUpGuard, ends the
// process as the other fatal signals do (the restore steps, then the signal's own end).
void CatchHangUpSignals();
bool HangUpSignalled();
// The program is ending by itself: the guard's second no longer runs.
void EndHangUpGuard();

// A write to a connection whose far side has gone fails instead of ending the process
// (POSIX: SIGPIPE is ignored).
void IgnoreBrokenPipe();

}  // namespace os
