#include "hostprog/visit.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <utility>
#include <vector>

#include "platform/host/lines/idle.h"
#include "platform/host/pc/dosfs.h"
#include "platform/host/pc/notes.h"
#include "platform/host/pc/pc.h"
#include "platform/visit.h"

namespace host {

namespace {

constexpr std::int32_t kAltH = 0x23;

// The log's names of the door's prompts.
constexpr std::pair<platform::PromptKind, const char*> kPromptNames[] = {
    {platform::PromptKind::kPause, "pause"},
    {platform::PromptKind::kMore, "more"},
};

struct Visit {
    std::string program;
    std::string textdir;  // argument 2, which the screens' paths start with
    std::time_t started = 0;
    int node = 0;        // as the door reported it; 0 until then
    std::string caller;  // the caller's name (CP437) as the door reported it
    std::chrono::steady_clock::time_point clock;
    bool failed = false;  // the door's own start-up failure
    std::string failure;  // its message
    bool drawn = false;
    std::int32_t screen = 0;
    std::string base;                           // the drawn screen's path without extension
    int prompts[std::size(kPromptNames)] = {};  // how many of each kind the door showed
    bool ended = false;
    platform::VisitNote end{};
    std::int32_t end_value = 0;
    // For a fatal signal, which leaves no time to build a line: the log, the line so far
    // with its end already said, kept up to date at every note, and the step that writes it.
    // Two lines, the one in use named by signal_line: a new one is built in the other, so a
    // signal that comes meanwhile still finds a whole line.
    std::string log_path;
    std::string signal_lines[2];
    volatile std::sig_atomic_t signal_line = 0;
    int signal_step = 0;
};

Visit& V() {
    static Visit v;
    return v;
}

std::string Head(const Visit& v);
void KeepSignalLine(Visit& v);

void Heard(platform::VisitNote note, std::int32_t value, const platform::Text* text) {
    Visit& v = V();
    std::string s = text ? std::string(text->View()) : std::string();
    switch (note) {
        case platform::VisitNote::kNodeKnown:
            v.node = value;
            break;
        case platform::VisitNote::kCallerKnown:
            v.caller = s;
            break;
        case platform::VisitNote::kStartFailed:
            v.failed = true;
            v.failure = s;
            break;
        case platform::VisitNote::kScreenDrawn:
            v.drawn = true;
            v.screen = value;
            v.base = s;
            break;
        case platform::VisitNote::kPromptShown:
            for (std::size_t i = 0; i < std::size(kPromptNames); ++i)
                if (static_cast<std::int32_t>(kPromptNames[i].first) == value) ++v.prompts[i];
            // The machine's scripted callers answer it (a caller script's prompt word).
            ThePc().NotePrompt();
            break;
        default:
            v.ended = true;
            v.end = note;
            v.end_value = value;
            break;
    }
    KeepSignalLine(v);
}

std::string Quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// The renditions of the drawn screen that the door opened, by their file names.
std::string Shown(const Visit& v) {
    std::string shown;
    if (!v.drawn) return shown;
    for (const std::string& path : OpenedFiles()) {
        if (path.size() <= v.base.size() ||
            strncasecmp(path.c_str(), v.base.c_str(), v.base.size()) != 0)
            continue;
        std::string name = path.substr(path.find_last_of("\\/:") + 1);
        if (!v.textdir.empty() && path.compare(0, v.textdir.size(), v.textdir) == 0)
            name = path.substr(path.find_first_not_of("\\/", v.textdir.size()));
        if (shown.find(name) != std::string::npos) continue;
        shown += (shown.empty() ? "" : ",") + name;
    }
    return shown;
}

// A run-time error for a file DOS refused: which file, and why.
std::string RefusedFile(int exit_code) {
    const RefusedOpen& r = LastRefusedOpen();
    if (r.error == 0 || r.error != exit_code) return "";
    std::string s = Printable(r.dos_path, Bytes::kUnknown) + " (" +
                    Printable(r.host_path, Bytes::kUnknown) + ")";
    if (r.read_only) return s + " is read-only, and the door opens it to write it back";
    return s + " could not be opened";
}

// The line up to its end: when, program, node, caller, screen, renditions and prompts.
std::string Head(const Visit& v) {
    char when[32] = "";
    std::tm local{};
    localtime_r(&v.started, &local);
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
    std::string shown = Shown(v);
    std::string line = std::string(when) + " " + Upper(v.program);
    line += " node=" + (v.node ? std::to_string(v.node) : std::string("-"));
    line += " caller=" + Quoted(Printable(v.caller, Bytes::kCp437, true));
    line += " screen=" + (v.drawn ? std::to_string(v.screen) : std::string("-"));
    line += " shown=" + (shown.empty() ? std::string("-") : shown);
    std::string prompts;
    for (std::size_t i = 0; i < std::size(kPromptNames); ++i)
        if (v.prompts[i] > 0)
            prompts += (prompts.empty() ? "" : ",") + std::string(kPromptNames[i].second) + ":" +
                       std::to_string(v.prompts[i]);
    line += " prompts=" + (prompts.empty() ? std::string("-") : prompts);
    return line;
}

void KeepSignalLine(Visit& v) {
    if (v.log_path.empty()) return;
    const int next = 1 - v.signal_line;
    v.signal_lines[next] = Head(v) + " end=signal why=\"a signal ended the program\" used=";
    v.signal_line = next;
}

// Runs on a fatal signal (and at exit, when EndVisit has not run): only calls that are
// safe in a signal handler, on what KeepSignalLine prepared.
void WriteSignalLine() {
    const Visit& v = V();
    const std::string& line = v.signal_lines[v.signal_line];
    if (v.log_path.empty() || line.empty()) return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    auto start =
        std::chrono::duration_cast<std::chrono::milliseconds>(v.clock.time_since_epoch()).count();
    long long ms = static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000 - start;
    if (ms < 0) ms = 0;
    char tail[32];
    char* end = tail + sizeof tail;
    char* p = end;
    *--p = '\n';
    *--p = 's';
    *--p = static_cast<char>('0' + (ms / 100) % 10);
    *--p = '.';
    long long whole = ms / 1000;
    do {
        *--p = static_cast<char>('0' + whole % 10);
        whole /= 10;
    } while (whole > 0 && p > tail);
    iovec parts[2] = {{const_cast<char*>(line.data()), line.size()},
                      {p, static_cast<std::size_t>(end - p)}};
    int fd = open(v.log_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    ssize_t n = writev(fd, parts, 2);
    (void)n;
    close(fd);
}

}  // namespace

void StartVisit(const std::string& program, const std::string& textdir,
                const std::string& log_path) {
    Visit& v = V();
    if (v.signal_step) RemoveRestoreStep(v.signal_step);
    v = Visit{};
    v.program = program;
    v.textdir = textdir;
    v.started = std::time(nullptr);
    v.clock = std::chrono::steady_clock::now();
    v.log_path = log_path;
    KeepSignalLine(v);
    if (!log_path.empty()) {
        v.signal_step = AddRestoreStep(WriteSignalLine);
        // The renditions the door opens belong in the line a signal leaves.
        WatchOpens([] {
            if (V().drawn) KeepSignalLine(V());
        });
    }
    platform::g_visit_listener = Heard;
}

std::string VisitLogLine(int exit_code, const std::string& host_error) {
    const Visit& v = V();

    std::string end, why;
    if (exit_code < 0) {
        end = "host-error";
        why = host_error;
    } else if (v.failed) {
        end = "start-failed";
        why = Printable(v.failure, Bytes::kCp437, true);
    } else if (v.ended) {
        switch (v.end) {
            case platform::VisitNote::kCarrierLost:
                end = "carrier-lost", why = "the caller hung up";
                break;
            case platform::VisitNote::kTimeUsedUp:
                end = "time-up", why = "the caller's time ran out";
                break;
            case platform::VisitNote::kIdleLimit:
                end = "idle", why = "no key within the idle limit";
                break;
            default:
                end = "sysop";
                why = v.end_value == kAltH ? "the sysop pressed Alt-H" : "the sysop pressed Alt-X";
                break;
        }
    } else if (exit_code != 0) {
        end = "run-time-error";
        why = "run-time error " + std::to_string(exit_code);
        if (std::string file = RefusedFile(exit_code); !file.empty()) why += ": " + file;
    } else {
        end = "normal";
        why = v.drawn ? "the screen was shown" : "the door ended";
    }

    double used = std::chrono::duration<double>(std::chrono::steady_clock::now() - v.clock).count();
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1fs", used);
    std::string line = Head(v);
    line += " end=" + end + " why=" + Quoted(why) + " used=" + seconds;
    return line;
}

void EndVisit(int exit_code, const std::string& host_error, const std::string& log_path) {
    Visit& v = V();
    platform::g_visit_listener = nullptr;
    if (v.signal_step) RemoveRestoreStep(v.signal_step);
    v.signal_step = 0;
    v.log_path.clear();
    WatchOpens(nullptr);
    // A BBS that keeps its doors' standard error learns why the door did not start.
    if (v.failed) NoteForSysop(v.program + ": " + Printable(v.failure, Bytes::kCp437));
    if (exit_code > 0) {
        if (std::string file = RefusedFile(exit_code); !file.empty())
            NoteForSysop(v.program + ": run-time error " + std::to_string(exit_code) + ": " + file);
    }
    if (log_path.empty()) return;
    // One write of the whole line to a file opened for appending: nodes that share the
    // log never interleave their lines.
    std::string line = VisitLogLine(exit_code, host_error) + "\n";
    int fd = open(log_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 || write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        NoteForSysop("PC_LOG: cannot append to " + log_path + ": " + std::strerror(errno));
    if (fd >= 0) close(fd);
}

}  // namespace host
