#include "tools/support/bbs_tree.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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

BbsTree::BbsTree() {
    std::random_device rd;
    root = fs::temp_directory_path() /
           ("spin-test-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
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

}  // namespace

std::string ProgramFolder() {
    if (const char* bin = std::getenv("SPIN_BIN"); bin && *bin) return bin;
    return SPIN_BIN_DIR;
}

RunResult RunDoor(const BbsTree& tree, const std::string& program,
                  const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& env) {
    fs::path exe = fs::path(ProgramFolder()) / program;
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
    for (const auto& [k, v] : env) vars[k] = v;

    std::vector<std::string> env_strings;
    for (const auto& [k, v] : vars)
        if (!v.empty()) env_strings.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_strings{exe.string()};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argv_strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    pid_t pid = fork();
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (chdir(tree.root.c_str()) != 0) _exit(126);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    RunResult result;
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            result.err = "timed out\n";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.screen = ReadLines(screen);
    result.attrs = ReadLines(fs::path(screen.string() + ".attr"));
    result.out = Slurp(out_path);
    result.err += Slurp(err_path);
    return result;
}

}  // namespace spintest
