// The caller's visit as the host reports it: a start-up failure of the door is said on
// standard error as well as on the local screen, a run-time error names the file DOS
// refused, and the door log (PC_LOG) gets one line per visit.
#pragma once

#include <string>
#include <vector>

namespace host {

// From now on the door's visit notes are heard (platform/visit.h); the visit starts now.
// textdir: the door's argument 2. With a log_path, a fatal signal that ends the program
// still appends the visit's line (end=signal).
void StartVisit(const std::string& program, const std::string& textdir,
                const std::string& log_path);

// What the check of the text folder and the screen set found missing before the door ran
// (CheckScreenSet), with the run's arguments: told at once to the system's log and to the
// sysop's standard error (never to standard error on the caller's line), and kept for the
// visit's log line.
void NoteScreenSet(const std::string& missing, const std::vector<std::string>& args);

// At the program's end, with its exit code (-1 when the host itself failed, host_error
// saying why): the notes for the sysop, and the log line appended to log_path in one
// write when it is set.
void EndVisit(int exit_code, const std::string& host_error, const std::string& log_path);

// The log line of the visit so far, without its line end.
std::string VisitLogLine(int exit_code, const std::string& host_error);

// A run given its arguments that stops before the door runs (exit code 2): the line of the
// door log (end=start-failed, why= the reason) and of the system's log.
void LogStartFailure(const std::string& program, const std::vector<std::string>& args,
                     const std::string& why, const std::string& log_path);
// Appends the line to the door log in one write; when it cannot, the sysop is told and
// the system's log keeps the line (from_program: the line after its date and time).
void AppendLogLine(const std::string& log_path, const std::string& line,
                   const std::string& from_program);

}  // namespace host
