#include "platform/host/pc/trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "platform/host/os/files.h"
#include "platform/host/pc/install.h"
#include "platform/host/pc/notes.h"

namespace host {

namespace {

struct DeviceName {
    const char* name;
    std::uint8_t bits;
};
constexpr DeviceName kDevices[] = {
    {"uart", kTraceUart},
    {"pic", kTracePic},
    {"dos", kTraceDos},
    {"fossil", kTraceFossil},
    {"all", kTraceUart | kTracePic | kTraceDos | kTraceFossil},
};

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// "64 MB", or the bytes of a bound that is no whole number of megabytes.
std::string LimitText(std::uint64_t limit) {
    if (limit % (std::uint64_t{1} << 20) == 0) return std::to_string(limit >> 20) + " MB";
    return std::to_string(limit) + " bytes";
}

// Writes "12.345678 " (machine time in seconds, to the microsecond) at out; returns its
// length. By hand: a printf call for it would cost as much as the line's own.
std::size_t PutStamp(char* out, Nanos when) {
    std::uint64_t micros = when / 1000;
    char digits[24];
    std::size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + micros % 10);
        micros /= 10;
    } while (micros > 0 || n < 7);  // at least one digit before the point
    std::size_t length = 0;
    while (n > 0) {
        if (n == 6) out[length++] = '.';
        out[length++] = digits[--n];
    }
    out[length++] = ' ';
    return length;
}

[[noreturn]] void Refuse(const std::string& path, const char* what, os::SystemError error) {
    throw std::runtime_error("PC_TRACE: " + std::string(what) + " " + path + ": " +
                             os::ErrorText(error));
}

}  // namespace

Trace::Trace(const std::string& path, std::uint8_t devices, std::uint64_t limit)
    : path_(path), devices_(devices), limit_(limit) {
    os::SystemError error = 0;
    bool narrowing = false;
    file_ = os::OpenPrivateFile(path.c_str(), error, narrowing);
    if (!file_.Valid()) Refuse(path, narrowing ? "cannot keep to its owner" : "cannot open", error);
}

Trace::~Trace() {
    Write(true);
    os::CloseFile(file_);
}

void Trace::Line(Nanos when, const char* format, ...) {
    if (stopped_) return;
    // Room for this line and for the last one that says why the trace stopped.
    if (written_ + 2 * kLongestLine > limit_) {
        Stop(when);
        return;
    }
    if (kBuffer - used_ < kLongestLine) Write(true);
    if (stopped_) return;
    char* out = buffer_ + used_;
    const std::size_t room = kLongestLine;
    const std::size_t n = PutStamp(out, when);
    va_list args;
    va_start(args, format);
    int m = std::vsnprintf(out + n, room - n, format, args);
    va_end(args);
    std::size_t length = n + static_cast<std::size_t>(m < 0 ? 0 : m);
    if (length > room - 1) length = room - 1;  // cut: the line end still follows
    out[length++] = '\n';
    used_ += length;
    written_ += length;
}

void Trace::Stop(Nanos when) {
    char last[kLongestLine];
    const std::size_t stamp = PutStamp(last, when);
    const std::size_t n =
        stamp + static_cast<std::size_t>(std::snprintf(last + stamp, sizeof last - stamp,
                                                       "trace stopped at its limit of %s\n",
                                                       LimitText(limit_).c_str()));
    if (kBuffer - used_ < sizeof last) Write(true);
    std::memcpy(buffer_ + used_, last, n);
    used_ += n;
    written_ += n;
    stopped_ = true;
    Write(true);
    NoteForSysop("PC_TRACE: the trace in " + path_ + " stopped at its limit of " +
                 LimitText(limit_));
}

void Trace::Write(bool note_errors) {
    if (file_.Valid() && used_ > 0) {
        write_error_ = os::WriteAll(file_, buffer_, used_);
        if (write_error_) stopped_ = true;
    }
    used_ = 0;
    if (write_error_ && note_errors) {
        NoteForSysop("PC_TRACE: writing " + path_ + " failed (" + os::ErrorText(write_error_) +
                     "): the trace stopped there");
        os::CloseFile(file_);
        file_ = os::kNoHandle;
        write_error_ = 0;
    }
}

void FlushTrace() {
    if (g_pc && g_pc->trace) g_pc->trace->Flush();
}

bool ParseTraceSetting(const std::string& value, int node, TraceSetting& setting,
                       std::string& why) {
    const std::string usage =
        " (PC_TRACE=DEVICES:FILE, DEVICES one or more of uart, pic, dos, fossil, all, comma "
        "separated: PC_TRACE=uart,pic:/tmp/trace.%n)";
    std::size_t colon = value.find(':');
    if (colon == std::string::npos) {
        why = "PC_TRACE: '" + value + "' names no file" + usage;
        return false;
    }
    std::uint8_t devices = 0;
    const std::string list = value.substr(0, colon);
    for (std::size_t at = 0; at <= list.size();) {
        std::size_t comma = list.find(',', at);
        if (comma == std::string::npos) comma = list.size();
        const std::string name = Lower(list.substr(at, comma - at));
        std::uint8_t bits = 0;
        for (const DeviceName& d : kDevices)
            if (name == d.name) bits = d.bits;
        if (bits == 0) {
            why = "PC_TRACE: unknown device '" + name + "'" + usage;
            return false;
        }
        devices |= bits;
        at = comma + 1;
    }
    std::string path;
    const std::string file = value.substr(colon + 1);
    for (std::size_t i = 0; i < file.size(); ++i) {
        if (file[i] == '%' && i + 1 < file.size() && (file[i + 1] == 'n' || file[i + 1] == '%')) {
            path += file[i + 1] == 'n' ? std::to_string(node) : "%";
            ++i;
        } else {
            path += file[i];
        }
    }
    if (path.empty()) {
        why = "PC_TRACE: '" + value + "' names no file" + usage;
        return false;
    }
    setting.devices = devices;
    setting.path = path;
    return true;
}

void InstallTrace(Pc& pc, const MachineConfig& settings) {
    if (settings.trace.devices == 0) return;
    pc.trace = std::make_unique<Trace>(settings.trace.path, settings.trace.devices);
}

}  // namespace host
