// Test support for live lines: a door program started as a process on the real clock with
// a live line on COM1, and the callers' programs (socat, telnet) started beside it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "tools/support/bbs_tree.h"

namespace linetest {

// A child process with its standard streams on pipes, or its terminal on a pseudo-terminal.
class Child {
public:
    // argv[0] is looked up on PATH; env adds to (or, with an empty value, removes from) this
    // process's environment. With pty, the child runs on a new pseudo-terminal of rows x 80.
    Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
          const std::string& cwd = "", bool pty = false, int rows = 25);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool Started() const { return pid_ > 0; }
    // Reads standard output (or the terminal) until `text` has arrived or the time is up;
    // everything read so far stays in Output().
    bool WaitFor(const std::string& text, std::chrono::milliseconds limit);
    bool WaitForError(const std::string& text, std::chrono::milliseconds limit);
    const std::string& Output() const { return out_; }
    const std::string& Errors() const { return err_; }
    void Write(const std::string& bytes);
    void CloseInput();
    // Waits for the end; returns the exit code, or -1 (and kills it) when the time is up.
    int Wait(std::chrono::milliseconds limit);
    void Kill(int sig);
    pid_t Pid() const { return pid_; }

private:
    void Pump(int ms);
    pid_t pid_ = -1;
    int in_ = -1, out_fd_ = -1, err_fd_ = -1;
    std::string out_, err_;
    int status_ = -1;
    bool done_ = false;
};

// The scratch BBS tree set up for a remote caller on COM1 at `baud`, with one screen
// LOFF.PCB that holds `screen`.
void SetUpRemoteCall(spintest::BbsTree& tree, const std::string& screen, int baud = 38400);

// Starts SPINOUT on the tree with PC_COM1 = line (none when empty) on the real clock; extra
// settings in env, arguments after the usual three in more_args.
std::unique_ptr<Child> StartDoor(const spintest::BbsTree& tree, const std::string& line,
                                 const std::map<std::string, std::string>& env = {},
                                 bool pty = false, const std::vector<std::string>& more_args = {},
                                 int rows = 25);

// Starts a program the way a BBS starts a door: forked, with only the environment given
// (and the sanitizers' options), in cwd, every descriptor without close-on-exec inherited,
// standard input and output on stdio_fd when it is not -1, standard error into err_path.
// Returns the process id.
pid_t SpawnAsBbs(const std::vector<std::string>& argv,
                 const std::map<std::string, std::string>& env, const std::string& cwd,
                 int stdio_fd, const std::string& err_path);
// The wait status of the process, or -1 (and it is killed) when it has not ended in time.
int WaitStatus(pid_t pid, std::chrono::milliseconds limit);

// The door program's path, or "" when it is not built.
std::string DoorProgram();
// True when the program is on PATH.
bool HaveProgram(const std::string& name);

// The port in "waiting for a caller on 127.0.0.1:PORT" on the door's stderr, 0 when it
// did not come within the time.
int ListeningPort(Child& door, std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace linetest
