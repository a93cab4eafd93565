#include "hostprog/visit.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <utility>
#include <vector>

#include "door/util.h"
#include "hostprog/report.h"
#include "platform/dos.h"
#include "platform/host/lines/kinds.h"
#include "platform/host/os/clock.h"
#include "platform/host/os/files.h"
#include "platform/host/os/process.h"
#include "platform/host/pc/dosfs.h"
#include "platform/host/pc/nocase.h"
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
    int node = 0;             // as the door reported it; 0 until then
    std::string caller;       // the caller's name (CP437) as the door reported it
    std::uint64_t clock = 0;  // os::MonotonicNanos() at the start
    bool failed = false;      // the door's own start-up failure
    std::string failure;      // its message
    bool drawn = false;
    std::int32_t screen = 0;
    std::string base;                           // the drawn screen's path without extension
    int prompts[std::size(kPromptNames)] = {};  // how many of each kind the door showed
    bool capture_failed = false;                // a write to the capture file failed
    std::string capture_unopened;               // why the capture file could not be opened
    std::string screen_set;  // what the check before the door found missing of the screens
    bool ended = false;
    platform::VisitNote end{};
    std::int32_t end_value = 0;
    // For a fatal signal, which leaves no time to build a line: the log, the line so far
    // with its end already said, kept up to date at every note, and the step that writes it.
    // Two lines, the one in use named by g_signal_line: a new one is built in the other, so a
    // signal that comes meanwhile still finds a whole line.
    std::string log_path;
    std::string signal_lines[2];
    int signal_step = 0;
};

Visit& V() {
    static Visit v;
    return v;
}

// Which of the visit's signal_lines is whole. A signal handler reads it: a lock-free atomic.
std::atomic<int> g_signal_line{0};
static_assert(std::atomic<int>::is_always_lock_free);

std::string Head(const Visit& v);
void KeepSignalLine(Visit& v);

// A capture file the door could not open: which, and why (the DOS error of its open).
std::string CaptureNotOpened(const std::string& dos_path, std::int32_t error) {
    const char* why = error == platform::kDosPathNotFound       ? "path not found, "
                      : error == platform::kDosAccessDenied     ? "access denied, "
                      : error == platform::kDosFileNotFound     ? "file not found, "
                      : error == platform::kDosTooManyOpenFiles ? "too many open files, "
                                                                : "";
    const std::string host = HostPath(dos_path);
    return "the capture file " + Printable(dos_path, Bytes::kCp437) +
           (host.empty() || host == dos_path ? "" : " (" + Printable(host, Bytes::kUnknown) + ")") +
           " could not be opened (" + why + "DOS error " + std::to_string(error) +
           "): capture was switched off";
}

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
        case platform::VisitNote::kCaptureFailed:
            if (value == 0) {
                v.capture_failed = true;
                NoteForSysop(v.program +
                             ": the capture file could not be written (is the disk full?): "
                             "capture was switched off");
            } else {
                v.capture_unopened = CaptureNotOpened(s, value);
                NoteForSysop(v.program + ": " + v.capture_unopened);
            }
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
            !EqualNoCase(std::string_view(path).substr(0, v.base.size()), v.base))
            continue;
        std::string name = path.substr(path.find_last_of("\\/:") + 1);
        if (!v.textdir.empty() && path.compare(0, v.textdir.size(), v.textdir) == 0)
            name = path.substr(path.find_first_not_of("\\/", v.textdir.size()));
        if (shown.find(name) != std::string::npos) continue;
        shown += (shown.empty() ? "" : ",") + name;
    }
    return shown;
}

// The drawn screen's renditions the door opened: their bytes, and how many it read.
void ScreenBytes(const Visit& v, std::int64_t& size, std::uint64_t& read) {
    size = 0;
    read = 0;
    if (!v.drawn) return;
    const auto& opened = OpenedFiles();
    const auto& uses = OpenedFileUses();
    for (std::size_t i = 0; i < opened.size() && i < uses.size(); ++i) {
        const std::string& path = opened[i];
        if (path.size() <= v.base.size() ||
            !EqualNoCase(std::string_view(path).substr(0, v.base.size()), v.base))
            continue;
        size += uses[i].size > 0 ? uses[i].size : 0;
        read += uses[i].read;
    }
}

// Why a drawn screen showed nothing: the text folder is missing, or no rendition of the
// screen is in it (and which of its names are there as no regular file).
std::string NoScreenFile(const Visit& v) {
    const std::size_t cut = v.base.find_last_of("\\/");
    const std::string dir = cut == std::string::npos ? "" : v.base.substr(0, cut + 1);
    const std::string name = v.base.substr(cut == std::string::npos ? 0 : cut + 1);
    std::string host = dir.find('/') != std::string::npos ? dir : HostPath(dir);
    if (host.empty() || !os::InfoOf(host.c_str()).folder)
        return "no text folder " + Printable(dir, Bytes::kCp437) +
               (host.empty() || host == dir ? "" : " (" + Printable(host, Bytes::kUnknown) + ")");
    if (host.back() != '/') host += '/';
    std::string why = "no screen file " + Printable(name, Bytes::kCp437) + "* in " +
                      Printable(host, Bytes::kUnknown);
    for (const std::string& skipped : SkippedFiles())
        if (skipped.size() > host.size() + name.size() &&
            EqualNoCase(std::string_view(skipped).substr(0, host.size() + name.size()),
                        host + name))
            why += "; " + Printable(skipped, Bytes::kUnknown) + " is no regular file";
    return why;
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
    const std::tm local = os::LocalTimeOf(v.started);
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
    std::string shown = Shown(v);
    std::string line = std::string(when) + " " + Upper(v.program);
    line += " node=" + (v.node ? std::to_string(v.node) : std::string("-"));
    line += " caller=" + Quoted(Printable(v.caller, Bytes::kCp437, true));
    line += " screen=" + (v.drawn ? std::to_string(v.screen) : std::string("-"));
    line += " shown=" + (shown.empty() ? std::string("-") : shown);
    std::string prompts;
    for (std::size_t i = 0; i < std::size(kPromptNames); ++i) {
        if (v.prompts[i] == 0) continue;
        if (!prompts.empty()) prompts += ',';
        prompts += kPromptNames[i].second;
        prompts += ':';
        prompts += std::to_string(v.prompts[i]);
    }
    line += " prompts=" + (prompts.empty() ? std::string("-") : prompts);
    return line;
}

void KeepSignalLine(Visit& v) {
    if (v.log_path.empty()) return;
    const int next = 1 - g_signal_line.load();
    v.signal_lines[next] =
        Head(v) + " end=signal why=" +
        Quoted("a signal ended the program" + (v.screen_set.empty() ? "" : "; " + v.screen_set)) +
        " used=";
    g_signal_line.store(next);
}

// Runs on a fatal signal (and at exit, when EndVisit has not run): only calls that are
// safe in a signal handler, on what KeepSignalLine prepared.
void WriteSignalLine() {
    const Visit& v = V();
    const std::string& line = v.signal_lines[g_signal_line.load()];
    if (v.log_path.empty() || line.empty()) return;
    const std::uint64_t now = os::MonotonicNanos();
    long long ms = now > v.clock ? static_cast<long long>((now - v.clock) / 1'000'000) : 0;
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
    const os::Piece parts[2] = {{line.data(), line.size()}, {p, static_cast<std::size_t>(end - p)}};
    os::AppendToFile(v.log_path.c_str(), parts, 2);
}

}  // namespace

void StartVisit(const std::string& program, const std::string& textdir,
                const std::string& log_path) {
    Visit& v = V();
    if (v.signal_step) os::RemoveRestoreStep(v.signal_step);
    v = Visit{};
    g_signal_line = 0;
    v.program = program;
    v.textdir = textdir;
    v.started = std::time(nullptr);
    v.clock = os::MonotonicNanos();
    v.log_path = log_path;
    KeepSignalLine(v);
    if (!log_path.empty()) {
        v.signal_step = os::AddRestoreStep(WriteSignalLine);
        // The renditions the door opens belong in the line a signal leaves.
        WatchOpens([] {
            if (V().drawn) KeepSignalLine(V());
        });
    }
    platform::g_visit_listener = Heard;
}

namespace {

// How the visit ended, why, and whether that was a normal end (the screen shown, the
// sysop's exit keys, the caller's own end once the screen was whole).
struct Ending {
    std::string end, why;
    bool normal = false;
};

Ending EndingOf(int exit_code, const std::string& host_error) {
    const Visit& v = V();
    std::int64_t size = 0;
    std::uint64_t read = 0;
    ScreenBytes(v, size, read);
    const bool cut = v.drawn && read < static_cast<std::uint64_t>(size);

    std::string end, why;
    bool normal = false;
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
                normal = !cut;
                break;
            case platform::VisitNote::kTimeUsedUp:
                end = "time-up", why = "the caller's time ran out";
                break;
            case platform::VisitNote::kIdleLimit:
                end = "idle", why = "no key within the idle limit";
                normal = !cut;
                break;
            default:
                end = "sysop";
                why = v.end_value == kAltH ? "the sysop pressed Alt-H" : "the sysop pressed Alt-X";
                normal = true;
                break;
        }
        if (cut)
            why += ", the screen cut short: " + std::to_string(read) + " of " +
                   std::to_string(size) + " bytes read, " + std::to_string(CallerBytesHandedOn()) +
                   " bytes handed to the caller's line";
    } else if (exit_code != 0) {
        end = "run-time-error";
        why = "run-time error " + std::to_string(exit_code);
        if (std::string file = RefusedFile(exit_code); !file.empty()) why += ": " + file;
    } else if (v.drawn && Shown(v).empty()) {
        end = "no-screen";
        why = NoScreenFile(v);
    } else {
        end = "normal";
        why = v.drawn ? "the screen was shown" : "the door ended";
        normal = true;
    }
    // A visit that drew a missing screen has said which; any other end adds what the look
    // before the door found missing.
    if (!v.screen_set.empty() && end != "no-screen") why += "; " + v.screen_set;
    if (v.capture_failed) {
        why += "; the capture file could not be written and was switched off";
        normal = false;
    }
    if (!v.capture_unopened.empty()) {
        why += "; " + v.capture_unopened;
        normal = false;
    }
    return {end, why, normal};
}

}  // namespace

std::string VisitLogLine(int exit_code, const std::string& host_error) {
    const Visit& v = V();
    const Ending ending = EndingOf(exit_code, host_error);
    const std::string& end = ending.end;
    const std::string& why = ending.why;

    double used = static_cast<double>(os::MonotonicNanos() - v.clock) / 1e9;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1fs", used);
    std::string line = Head(v);
    line += " end=" + end + " why=" + Quoted(why) + " used=" + seconds;
    return line;
}

void NoteScreenSet(const std::string& missing, const std::vector<std::string>& args) {
    if (missing.empty()) return;
    Visit& v = V();
    v.screen_set = missing;
    KeepSignalLine(v);
    const std::int32_t node = args.empty() ? 0 : door::TextToLong(args[0]);
    const std::string line = Upper(v.program) +
                             " node=" + (node >= 1 && node <= 255 ? std::to_string(node) : "-") +
                             " before the screen: " + missing;
    TellSystemLog(line);
    if (!ErrorStreamIsCallers()) TellSysop(v.program + ": " + missing);
}

void EndVisit(int exit_code, const std::string& host_error, const std::string& log_path) {
    Visit& v = V();
    platform::g_visit_listener = nullptr;
    if (v.signal_step) os::RemoveRestoreStep(v.signal_step);
    v.signal_step = 0;
    v.log_path.clear();
    WatchOpens(nullptr);
    // A BBS that keeps its doors' standard error learns why the door did not start.
    if (v.failed) NoteForSysop(v.program + ": " + Printable(v.failure, Bytes::kCp437));
    if (exit_code > 0) {
        if (std::string file = RefusedFile(exit_code); !file.empty())
            NoteForSysop(v.program + ": run-time error " + std::to_string(exit_code) + ": " + file);
    }
    const std::string line = VisitLogLine(exit_code, host_error);
    // The system's log files its own time: the line from the program's name on.
    const std::string from_program = line.substr(line.find(' ', line.find(' ') + 1) + 1);
    if (!EndingOf(exit_code, host_error).normal) TellSystemLog(from_program);
    if (log_path.empty()) return;
    AppendLogLine(log_path, line, from_program);
}

void AppendLogLine(const std::string& log_path, const std::string& line,
                   const std::string& from_program) {
    // One write of the whole line to a file opened for appending: nodes that share the
    // log never interleave their lines.
    const std::string whole_line = line + "\n";
    const os::Piece whole{whole_line.data(), whole_line.size()};
    if (os::SystemError e = os::AppendToFile(log_path.c_str(), &whole, 1)) {
        // The line is not lost: the system's log keeps it, and the sysop is told.
        NoteForSysop("PC_LOG: cannot append to " + log_path + ": " + os::ErrorText(e));
        TellSystemLog("PC_LOG: cannot append to " + log_path + ": " + os::ErrorText(e) +
                      "; the line: " + from_program);
    }
}

void LogStartFailure(const std::string& program, const std::vector<std::string>& args,
                     const std::string& why, const std::string& log_path) {
    Visit v;
    v.program = program;
    v.started = std::time(nullptr);
    const std::int32_t node = args.empty() ? 0 : door::TextToLong(args[0]);
    v.node = node >= 1 && node <= 255 ? node : 0;
    const std::string line =
        Head(v) + " end=start-failed why=" + Quoted(Printable(why, Bytes::kUnknown, true)) +
        " used=0.0s";
    const std::string from_program = line.substr(line.find(' ', line.find(' ') + 1) + 1);
    TellSystemLog(from_program);
    // A run with no arguments is the usage screen's, no visit.
    if (log_path.empty() || args.empty()) return;
    AppendLogLine(log_path, line, from_program);
}

}  // namespace host
