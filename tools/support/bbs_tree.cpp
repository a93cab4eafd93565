#include "tools/support/bbs_tree.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace spintest {

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
int ProcessId() { return static_cast<int>(GetCurrentProcessId()); }
#else
int ProcessId() { return static_cast<int>(getpid()); }
#endif

}  // namespace

BbsTree::BbsTree() {
    std::random_device rd;
    root = fs::temp_directory_path() /
           ("spin-test-" + std::to_string(ProcessId()) + "-" + std::to_string(rd()));
    fs::create_directories(root / "BBS" / "NODE1");
    fs::create_directories(root / "BBS" / "TEXT1");
    using namespace door;
    config.SetString(cfg::kDoorFileDir, cfg::kDoorFileDirRoom, "C:\\BBS\\NODE1");
    config.SetString(cfg::kCaptureDir, cfg::kCaptureDirRoom, "C:\\BBS\\NODE1\\");
    config.SetByte(cfg::kComPort, 1);
    config.SetByte(cfg::kStatusFore, 15);
    config.SetByte(cfg::kStatusBack, 1);
    config.SetByte(cfg::kStatusPageFore, 14);
    info.SetString(info::kUserName, info::kUserNameRoom, "ADA CALLER");
    info.SetString(info::kUserInfo, info::kUserInfoRoom, "Spin Cycle BBS");
    info.SetString(info::kConfAccess, info::kConfAccessRoom, "0-9");
    info.SetString(info::kGraphicsCode, info::kGraphicsCodeRoom, "ANS");
    info.SetByte(info::kPageLength, 23);
    info.SetInt32(info::kSecondsAllowed, 1800);
    info.SetFlag(info::kLocalMode, true);
    info.SetInt32(info::kBaudRate, 38400);
    // Bytes the door does not interpret, so a test can see that they survive.
    for (std::size_t i = 300; i < 360; ++i) info.bytes[i] = static_cast<std::uint8_t>(i * 7);
    for (std::size_t i = 1200; i < 1453; ++i) info.bytes[i] = static_cast<std::uint8_t>(i * 13);
}

BbsTree::~BbsTree() {
    std::error_code ec;
    fs::remove_all(root, ec);
}

void BbsTree::Write(int node) const {
    std::string n = std::to_string(node);
    WriteFile("BBS/CONFIG." + n, std::string(config.bytes.begin(), config.bytes.end()));
    WriteFile(NmdoorPath(node), std::string(info.bytes.begin(), info.bytes.end()));
}

void BbsTree::WriteFile(const std::string& relative, const std::string& bytes) const {
    fs::path p = root / relative;
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + p.string());
}

std::string BbsTree::ReadFile(const std::string& relative) const {
    std::ifstream in(root / relative, std::ios::binary);
    if (!in) return {};
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool BbsTree::Exists(const std::string& relative) const { return fs::exists(root / relative); }

std::string RunResult::ScreenText() const {
    std::string all;
    for (std::string line : screen) {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        all += line;
        all += '\n';
    }
    return all;
}

int RunResult::Attr(int row, int column) const {
    if (row < 1 || row > static_cast<int>(attrs.size())) return -1;
    const std::string& line = attrs[row - 1];
    std::size_t at = static_cast<std::size_t>(column - 1) * 2;
    if (at + 2 > line.size()) return -1;
    return std::stoi(line.substr(at, 2), nullptr, 16);
}

namespace {

std::vector<std::string> ReadLines(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The door's exit code, once it ended or was killed at the deadline.
struct Started {
    int exit_code = -1;
    bool timed_out = false;
};

constexpr auto kDeadline = std::chrono::seconds(120);

#ifdef _WIN32

// One argument as the C runtime's command-line parser reads it back: quoted when it holds
// a blank or a quote, a quote escaped, and backslashes doubled only before a quote (so
// "C:\BBS\TEXT1\" keeps its last backslash).
void AppendArgument(std::string& line, const std::string& arg) {
    if (!line.empty()) line += ' ';
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) {
        line += arg;
        return;
    }
    line += '"';
    std::size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        line.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, '\\');
    line += '"';
}

HANDLE OpenForChild(const fs::path& p, bool write) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(p.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The door started with CreateProcess: standard input from NUL, output and error into the
// files, the environment block made of env, in folder.
Started StartAndWait(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                     const fs::path& folder, const fs::path& out_path, const fs::path& err_path) {
    Started started;
    std::string line;
    for (const std::string& arg : argv) AppendArgument(line, arg);
    std::string block;
    for (const std::string& kv : env) block += kv + '\0';
    block += '\0';
    HANDLE in = OpenForChild("NUL", false);
    HANDLE out = OpenForChild(out_path, true);
    HANDLE err = OpenForChild(err_path, true);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in;
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    const std::string exe = fs::absolute(argv[0]).string();
    const std::string dir = folder.string();
    if (CreateProcessA(exe.c_str(), line.data(), nullptr, nullptr, TRUE, 0, block.data(),
                       dir.c_str(), &si, &pi)) {
        const DWORD ms = std::chrono::duration_cast<std::chrono::milliseconds>(kDeadline).count();
        if (WaitForSingleObject(pi.hProcess, ms) != WAIT_OBJECT_0) {
            TerminateProcess(pi.hProcess, 137);
            WaitForSingleObject(pi.hProcess, INFINITE);
            started.timed_out = true;
        }
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        started.exit_code = static_cast<int>(code);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    } else {
        started.exit_code = 127;
    }
    CloseHandle(in);
    CloseHandle(out);
    CloseHandle(err);
    return started;
}

#else

Started StartAndWait(const std::vector<std::string>& argv_strings,
                     const std::vector<std::string>& env_strings, const fs::path& folder,
                     const fs::path& out_path, const fs::path& err_path) {
    std::vector<char*> envp;
    for (const auto& s : env_strings) envp.push_back(const_cast<char*>(s.c_str()));
    envp.push_back(nullptr);
    std::vector<char*> argv;
    for (const auto& s : argv_strings) argv.push_back(const_cast<char*>(s.c_str()));
    argv.push_back(nullptr);

    pid_t pid = fork();
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (chdir(folder.c_str()) != 0) _exit(126);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    Started started;
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            started.timed_out = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    started.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return started;
}

#endif

}  // namespace

std::string ProgramFolder() {
    if (const char* bin = std::getenv("SPIN_BIN"); bin && *bin) return bin;
    return SPIN_BIN_DIR;
}

RunResult RunDoor(const BbsTree& tree, const std::string& program,
                  const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& env) {
#ifdef _WIN32
    fs::path exe = fs::path(ProgramFolder()) / (program + ".exe");
#else
    fs::path exe = fs::path(ProgramFolder()) / program;
#endif
    fs::path screen = tree.root / "screen.txt";
    fs::path out_path = tree.root / "stdout.txt";
    fs::path err_path = tree.root / "stderr.txt";
    fs::remove(screen);
    fs::remove(fs::path(screen.string() + ".attr"));

    std::map<std::string, std::string> vars;
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        auto eq = kv.find('=');
        if (eq == std::string::npos) continue;
        std::string name = kv.substr(0, eq);
        if (name.rfind("PC_", 0) == 0 || name == "SYSTEM") continue;  // the test decides these
        vars[name] = kv.substr(eq + 1);
    }
    vars["PC_DRIVE_C"] = tree.root.string();
    vars["SYSTEM"] = "C:\\BBS\\";
    vars["PC_SPEED"] = "max";
    vars["PC_SCREEN"] = screen.string();
    // A test's failed visits are its own business, not the machine's system log.
    vars["PC_SYSLOG"] = "off";
#ifdef _WIN32
    // Without PC_LOG the Windows door keeps its log beside the drop file (a Windows BBS may
    // give it no standard error); a test has no log unless it names one, as on Linux.
    vars["PC_LOG"] = "NUL";
#endif
    for (const auto& [k, v] : env) vars[k] = v;

    std::vector<std::string> env_strings;
    for (const auto& [k, v] : vars)
        if (!v.empty()) env_strings.push_back(k + "=" + v);
    std::vector<std::string> argv_strings{exe.string()};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());

    RunResult result;
    const Started started = StartAndWait(argv_strings, env_strings, tree.root, out_path, err_path);
    result.exit_code = started.exit_code;
    if (started.timed_out) result.err = "timed out\n";
    result.screen = ReadLines(screen);
    result.attrs = ReadLines(fs::path(screen.string() + ".attr"));
    result.out = Slurp(out_path);
    result.err += Slurp(err_path);
    return result;
}

}  // namespace spintest
