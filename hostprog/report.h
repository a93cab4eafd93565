// Where the sysop is told about a run. Standard error is the sysop's, unless the BBS runs
// the door with it on the caller's own line (a BBS that runs its doors on a PTY: standard
// error is then the same terminal as the caller's standard input and output); what would
// go there then goes to the system's log instead, beside the door log's line. The system's
// log also hears every start-up failure and every visit that did not end normally, so a
// sysop finds them with journalctl without any setting (PC_SYSLOG: off, or a file).
#pragma once

#include <string>

#include "platform/host/pc/config.h"

namespace host {

// Reads the settings (PC_SYSLOG, the lines); again after the drop file named a socket.
// `program` is the name the system's log files the lines under.
void SetUpReports(const std::string& program, const MachineConfig& settings);
// Standard error is on the caller's line.
bool ErrorStreamIsCallers();
// For the sysop: on standard error, or in the system's log when standard error is the
// caller's line.
void TellSysop(const std::string& text);
// For the system's log alone (nothing with PC_SYSLOG=off; a line of PC_SYSLOG's file).
void TellSystemLog(const std::string& text);
// The notes the machine kept for the sysop (pc/notes.h), each through TellSysop.
void PassOnNotes();

}  // namespace host
