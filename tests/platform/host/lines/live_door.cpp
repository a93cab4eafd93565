#include "tests/platform/host/lines/live_door.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "tools/support/bbs_tree.h"

extern char** environ;

namespace linetest {

namespace fs = std::filesystem;

Child::Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
             const std::string& cwd, bool pty, int rows) {
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        auto eq = kv.find('=');
        if (eq != std::string::npos) vars[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    for (const auto& [k, v] : env) {
        if (v.empty())
            vars.erase(k);
        else
            vars[k] = v;
    }
    std::vector<std::string> env_strings;
    for (const auto& [k, v] : vars) env_strings.push_back(k + "=" + v);
    int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1}, err_pipe[2];
    if (pipe2(err_pipe, O_CLOEXEC) != 0) return;
    if (pty) {
        int master = -1;
        winsize ws{static_cast<unsigned short>(rows), 80, 0, 0};
        pid_ = forkpty(&master, nullptr, nullptr, &ws);
        if (pid_ == 0) dup2(err_pipe[1], 2);
        if (pid_ > 0) in_ = out_fd_ = master;
    } else {
        if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in_pipe[0], 0);
            dup2(out_pipe[1], 1);
            dup2(err_pipe[1], 2);
        }
        if (pid_ > 0) {
            close(in_pipe[0]);
            close(out_pipe[1]);
            in_ = in_pipe[1];
            out_fd_ = out_pipe[0];
        }
    }
    if (pid_ == 0) {
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        std::vector<char*> args, envp;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (std::string& s : env_strings) envp.push_back(s.data());
        envp.push_back(nullptr);
        execvpe(args[0], args.data(), envp.data());
        _exit(127);
    }
    close(err_pipe[1]);
    err_fd_ = err_pipe[0];
    for (int fd : {out_fd_, err_fd_})
        if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

Child::~Child() {
    if (pid_ > 0 && !done_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (in_ >= 0) close(in_);
    if (out_fd_ >= 0 && out_fd_ != in_) close(out_fd_);
    if (err_fd_ >= 0) close(err_fd_);
}

void Child::Pump(int ms) {
    pollfd p[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
    if (poll(p, 2, ms) <= 0) return;
    char buf[8192];
    for (int i = 0; i < 2; ++i) {
        if (!(p[i].revents & (POLLIN | POLLHUP))) continue;
        ssize_t n = read(p[i].fd, buf, sizeof buf);
        if (n > 0) (i == 0 ? out_ : err_).append(buf, static_cast<std::size_t>(n));
        if (n == 0 || (n < 0 && errno != EAGAIN)) {
            // At end of file the descriptor leaves the poll.
            if (i == 0) {
                if (out_fd_ != in_) close(out_fd_);
                out_fd_ = -1;
                p[0].fd = -1;
            } else {
                close(err_fd_);
                err_fd_ = -1;
            }
        }
    }
}

bool Child::WaitFor(const std::string& text, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (out_.find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > end || (out_fd_ < 0 && err_fd_ < 0)) return false;
        Pump(20);
    }
    return true;
}

bool Child::WaitForError(const std::string& text, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (err_.find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > end || (out_fd_ < 0 && err_fd_ < 0)) return false;
        Pump(20);
    }
    return true;
}

void Child::Write(const std::string& bytes) {
    if (in_ < 0) return;
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(in_, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

void Child::CloseInput() {
    if (in_ >= 0 && in_ != out_fd_) close(in_);
    in_ = -1;
}

int Child::Wait(std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done_) {
        pid_t r = waitpid(pid_, &status_, WNOHANG);
        if (r == pid_) {
            done_ = true;
            break;
        }
        if (std::chrono::steady_clock::now() > end) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status_, 0);
            done_ = true;
            return -1;
        }
        Pump(10);
    }
    for (int i = 0; i < 5; ++i) Pump(5);
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
}

void Child::Kill(int sig) {
    if (pid_ > 0 && !done_) kill(pid_, sig);
}

void SetUpRemoteCall(spintest::BbsTree& tree, const std::string& screen, int baud) {
    tree.info.SetFlag(door::info::kLocalMode, false);
    tree.info.SetInt32(door::info::kBaudRate, baud);
    tree.config.SetByte(door::cfg::kComPort, 1);
    tree.Write();
    tree.AddScreen("LOFF.PCB", screen);
}

pid_t SpawnAsBbs(const std::vector<std::string>& argv,
                 const std::map<std::string, std::string>& env, const std::string& cwd,
                 int stdio_fd, const std::string& err_path) {
    std::vector<std::string> args = argv, env_strings;
    for (const auto& [k, v] : env)
        if (!v.empty()) env_strings.push_back(k + "=" + v);
    for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "PATH"})
        if (const char* v = std::getenv(keep); v && !env.count(keep))
            env_strings.push_back(std::string(keep) + "=" + v);
    pid_t pid = fork();
    if (pid == 0) {
        if (stdio_fd >= 0) {
            dup2(stdio_fd, 0);
            dup2(stdio_fd, 1);
        }
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (err >= 0) dup2(err, 2);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        std::vector<char*> a, e;
        for (auto& s : args) a.push_back(s.data());
        a.push_back(nullptr);
        for (auto& s : env_strings) e.push_back(s.data());
        e.push_back(nullptr);
        execve(a[0], a.data(), e.data());
        _exit(127);
    }
    return pid;
}

int WaitStatus(pid_t pid, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status;
}

std::string DoorProgram() {
    fs::path exe = fs::path(spintest::ProgramFolder()) / "spinout";
    return fs::exists(exe) ? fs::absolute(exe).string() : "";
}

bool HaveProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string p = path ? path : "";
    std::size_t start = 0;
    while (start <= p.size()) {
        std::size_t end = p.find(':', start);
        std::string dir =
            p.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return false;
}

std::unique_ptr<Child> StartDoor(const spintest::BbsTree& tree, const std::string& line,
                                 const std::map<std::string, std::string>& env, bool pty,
                                 const std::vector<std::string>& more_args, int rows) {
    std::map<std::string, std::string> vars = {
        {"PC_DRIVE_C", tree.root.string()},
        {"SYSTEM", "C:\\BBS\\"},
        {"PC_COM1", line},
        {"PC_SPEED", ""},
        {"PC_KEYS", ""},
        {"PC_SCREEN", (tree.root / "screen.txt").string()},
    };
    for (const auto& [k, v] : env) vars[k] = v;
    std::vector<std::string> argv{DoorProgram(), "1", "C:\\BBS\\TEXT1\\", "1"};
    argv.insert(argv.end(), more_args.begin(), more_args.end());
    return std::make_unique<Child>(argv, vars, tree.root.string(), pty, rows);
}

int ListeningPort(Child& door, std::chrono::milliseconds limit) {
    const std::string marker = "waiting for a caller on ";
    if (!door.WaitForError(marker, limit)) return 0;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (door.Errors().find('\n', door.Errors().find(marker)) == std::string::npos &&
           std::chrono::steady_clock::now() < end)
        door.WaitForError("\n", std::chrono::milliseconds(50));
    std::string rest = door.Errors().substr(door.Errors().find(marker) + marker.size());
    rest = rest.substr(0, rest.find('\n'));
    return std::atoi(rest.substr(rest.rfind(':') + 1).c_str());
}

}  // namespace linetest
