// DOS file services over host folders: drive letters mapped to folders, backslash paths,
// 8.3 names matched case-insensitively, open modes, handles and DOS error numbers; also
// the time of day, the program's command tail and environment, its heap and its end.
#include "platform/host/pc/dosfs.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <set>
#include <vector>

#include "platform/dos.h"
#include "platform/host/os/clock.h"
#include "platform/host/os/files.h"
#include "platform/host/pc/install.h"
#include "platform/host/pc/notes.h"
#include "platform/host/pc/pc.h"
#include "platform/host/pc/trace.h"

namespace host {

namespace {

namespace fs = std::filesystem;
using namespace platform;

// A program's job file table holds 20 handles; 0 to 4 are DOS's standard devices.
constexpr int kFirstHandle = 5;
constexpr int kHandles = 20;
constexpr std::size_t kTailRoom = 126;
// What DOS leaves a small program of the door's size below 640 KiB.
constexpr std::uint32_t kHeapSize = 400 * 1024;

struct OpenFile {
    os::Handle file;
    std::uint8_t access = 0;  // 0 read, 1 write, 2 read/write
    int use = -1;             // its entry in DosState::uses, -1 for none
};

struct DosState {
    std::map<char, std::string> drives;
    std::set<char> host_drives;  // drives that are the host's own, not mapped by a setting
    std::vector<std::string> host_files;
    std::vector<std::string> host_folders;
    std::vector<std::string> opened;
    std::vector<FileUse> uses;
    std::vector<std::string> skipped;
    void (*watch_opens)() = nullptr;
    RefusedOpen refused;
    std::array<OpenFile, kHandles> files{};
    std::string tail;
    std::string environment = std::string(2, '\0');
    std::optional<std::uint64_t> disk_left;
    std::optional<std::uint64_t> cut_after;  // bytes until one write is cut short
    bool time_from_ticks = false;
};

DosState& State() {
    static DosState state;
    return state;
}

alignas(16) std::uint8_t g_heap[kHeapSize];

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string UpperAll(std::string s) {
    for (char& c : s) c = Upper(c);
    return s;
}

bool BadNameChar(char c) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20) return true;
    return std::string_view("\"*+,/:;<=>?[\\]| ").find(c) != std::string_view::npos;
}

// The name DOS makes of one path part: upper case, the name cut to 8 characters and the
// extension to 3. Empty when DOS would not accept the part.
std::string DosName(const std::string& part) {
    std::string s = UpperAll(part);
    auto dot_at = std::find(s.begin(), s.end(), '.');
    std::size_t dot =
        dot_at == s.end() ? std::string::npos : static_cast<std::size_t>(dot_at - s.begin());
    std::string base = s.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : s.substr(dot + 1);
    if (base.empty() || ext.find('.') != std::string::npos) return {};
    for (char c : base + ext)
        if (BadNameChar(c)) return {};
    if (base.size() > 8) base.resize(8);
    if (ext.size() > 3) ext.resize(3);
    return ext.empty() ? base : base + "." + ext;
}

// A host entry is visible to DOS only when its name already is a whole 8.3 name.
bool VisibleAs(const std::string& host_name, const std::string& dos_name) {
    std::string upper = UpperAll(host_name);
    if (host_name.size() && host_name.back() == '.') return false;
    return upper == dos_name && DosName(host_name) == upper;
}

// The entry of folder `dir` that DOS sees as `dos_name`; an exact spelling wins over
// other cases, then the first in name order.
std::optional<fs::path> FindEntry(const fs::path& dir, const std::string& dos_name) {
    std::vector<std::string> matches;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = os::PathText(it->path().filename());
        if (VisibleAs(name, dos_name)) matches.push_back(name);
    }
    if (matches.empty()) return std::nullopt;
    std::sort(matches.begin(), matches.end());
    auto exact = std::find(matches.begin(), matches.end(), dos_name);
    return dir / (exact != matches.end() ? *exact : matches.front());
}

struct Resolved {
    std::uint16_t error = kDosOk;  // a folder on the way is missing: 3
    fs::path host;
    bool exists = false;
    bool is_dir = false;
    bool special = false;   // there, but neither a regular file nor a folder (a FIFO, a device)
    bool bad_name = false;  // the last part is no DOS name
};

// The last part of a path in the host folder dir: the entry whose DOS name it is, or for a
// new file the upper-case DOS name there.
void ResolveLast(const fs::path& dir, const std::string& part, Resolved& r) {
    std::error_code ec;
    const std::string name = DosName(part);
    if (name.empty()) {
        r.bad_name = true;
        r.host = dir / part;
        return;
    }
    if (auto entry = FindEntry(dir, name)) {
        r.host = *entry;
        r.exists = true;
        r.is_dir = fs::is_directory(*entry, ec);
        r.special = !r.is_dir && !fs::is_regular_file(*entry, ec);
    } else {
        r.host = dir / name;
    }
}

Resolved Resolve(const char* dos_path) {
    Resolved r;
    std::string s = dos_path ? dos_path : "";
    const auto& host_files = State().host_files;
    if (std::find(host_files.begin(), host_files.end(), s) != host_files.end()) {
        std::error_code ec;
        r.host = fs::absolute(s, ec);
        r.exists = fs::exists(r.host, ec);
        r.is_dir = fs::is_directory(r.host, ec);
        r.special = r.exists && !r.is_dir && !fs::is_regular_file(r.host, ec);
        return r;
    }
    // A host folder named as it is (a text folder given by its host path): the door joins
    // it and a file name with or without a separator between.
    for (const std::string& folder : State().host_folders) {
        if (s.compare(0, folder.size(), folder) != 0) continue;
        std::string rest = s.substr(folder.size());
        while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.erase(0, 1);
        if (rest.find_first_of("/\\") != std::string::npos) continue;
        std::error_code ec;
        fs::path dir = fs::absolute(folder, ec);
        if (rest.empty()) {
            r.host = dir;
            r.exists = r.is_dir = fs::is_directory(dir, ec);
            return r;
        }
        if (!fs::is_directory(dir, ec)) {
            r.error = kDosPathNotFound;
            return r;
        }
        ResolveLast(dir, rest, r);
        return r;
    }
    char drive = 'C';
    bool drive_given = false;
    if (s.size() >= 2 && s[1] == ':' && std::isalpha(static_cast<unsigned char>(s[0]))) {
        drive = Upper(s[0]);
        drive_given = true;
        s = s.substr(2);
    }
    auto d = State().drives.find(drive);
    if (d == State().drives.end() || (s.empty() && !drive_given)) {
        r.error = kDosPathNotFound;
        return r;
    }
    std::vector<std::string> parts;
    std::string part;
    for (char c : s + "\\") {
        if (c != '\\' && c != '/') {
            part += c;
            continue;
        }
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        part.clear();
    }
    if (State().host_drives.count(drive)) {
        // The host's own drive: the path names what it names on the host.
        std::string host = d->second;
        for (std::size_t i = 0; i < parts.size(); ++i) host += (i ? "\\" : "") + parts[i];
        const os::PathInfo info = os::InfoOf(host.c_str());
        r.host = fs::path(host);
        r.exists = info.exists || parts.empty();
        r.is_dir = info.folder || parts.empty();
        r.special = info.exists && !info.folder && !info.regular;
        if (parts.size() > 1 && !info.exists) {
            std::string parent = host.substr(0, host.find_last_of('\\'));
            if (!os::InfoOf(parent.c_str()).folder) r.error = kDosPathNotFound;
        }
        return r;
    }
    fs::path dir = d->second;
    std::error_code ec;
    if (parts.empty()) {
        r.host = dir;
        r.exists = true;
        r.is_dir = true;
        return r;
    }
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        std::string name = DosName(parts[i]);
        auto entry = name.empty() ? std::nullopt : FindEntry(dir, name);
        if (!entry || !fs::is_directory(*entry, ec)) {
            r.error = kDosPathNotFound;
            return r;
        }
        dir = *entry;
    }
    ResolveLast(dir, parts.back(), r);
    return r;
}

bool ReadOnlyOnHost(const fs::path& p) {
    // The owner's write bit decides, as the DOS read-only attribute would; whether this
    // process may write is no guide when the tests run as root.
    os::PathInfo info = os::InfoOf(os::PathText(p).c_str());
    return info.exists && !info.owner_writes;
}

// A path that is there as no regular file, refused with `error`.
std::uint16_t Skipped(const fs::path& host, std::uint16_t error) {
    auto& skipped = State().skipped;
    if (skipped.size() < 8 &&
        std::find(skipped.begin(), skipped.end(), os::PathText(host)) == skipped.end())
        skipped.push_back(os::PathText(host));
    return error;
}

std::uint16_t DosErrorOf(os::SystemError e) {
    switch (os::KindOf(e)) {
        case os::FileError::kNotFound:
            return kDosFileNotFound;
        case os::FileError::kNotFolder:
            return kDosPathNotFound;
        case os::FileError::kTooManyOpen:
            return kDosTooManyOpenFiles;
        default:
            return kDosAccessDenied;
    }
}

int FreeSlot() {
    auto& files = State().files;
    for (int i = kFirstHandle; i < kHandles; ++i)
        if (!files[i].file.Valid()) return i;
    return -1;
}

OpenFile* Lookup(DosHandle handle) {
    if (handle < kFirstHandle || handle >= kHandles) return nullptr;
    OpenFile& f = State().files[handle];
    return f.file.Valid() ? &f : nullptr;
}

void Service() { ThePc().ServicePoint(true); }

// A DOS path as the trace shows it: one line, control bytes as \xNN.
std::string TracedPath(const char* path) {
    return Printable(path ? path : "", Bytes::kUnknown, true);
}

// A call's result as the trace shows it: "handle 5", "read 300", or the error by number
// and name.
std::string TracedResult(std::uint16_t error, const char* what, unsigned value) {
    if (error == kDosOk) return what ? std::string(what) + " " + std::to_string(value) : "ok";
    const char* name = error == kDosInvalidFunction     ? "invalid function"
                       : error == kDosFileNotFound      ? "file not found"
                       : error == kDosPathNotFound      ? "path not found"
                       : error == kDosTooManyOpenFiles  ? "too many open files"
                       : error == kDosAccessDenied      ? "access denied"
                       : error == kDosInvalidHandle     ? "invalid handle"
                       : error == kDosInvalidAccessCode ? "invalid access code"
                       : error == kDosSharingViolation  ? "sharing violation"
                                                        : "";
    return "error " + std::to_string(error) + (*name ? std::string(" (") + name + ")" : "");
}

}  // namespace

void SetDosProgram(const std::string& command_tail, const std::vector<std::string>& environment) {
    DosState& st = State();
    st.tail = command_tail.substr(0, kTailRoom);
    st.environment.clear();
    for (const std::string& e : environment) {
        if (e.empty()) continue;
        st.environment += e;
        st.environment += '\0';
    }
    st.environment += '\0';
    st.environment += '\0';
}

void CloseDosFiles() {
    for (OpenFile& f : State().files) {
        os::CloseFile(f.file);
        f = OpenFile{};
    }
}

void SimulateDiskFull(std::optional<std::uint64_t> bytes) { State().disk_left = bytes; }
void SimulateShortWrite(std::optional<std::uint64_t> bytes) { State().cut_after = bytes; }

const std::vector<std::string>& OpenedFiles() { return State().opened; }
const std::vector<FileUse>& OpenedFileUses() { return State().uses; }
const std::vector<std::string>& SkippedFiles() { return State().skipped; }
const RefusedOpen& LastRefusedOpen() { return State().refused; }
void WatchOpens(void (*watch)()) { State().watch_opens = watch; }

std::string HostPath(const std::string& dos_path) {
    Resolved r = Resolve(dos_path.c_str());
    return r.error ? std::string() : os::PathText(r.host);
}

void InstallDos(Pc& pc, const MachineConfig& settings) {
    (void)pc;
    CloseDosFiles();
    DosState& st = State();
    st.drives.clear();
    std::error_code ec;
    for (const auto& [letter, folder] : settings.drives) {
        fs::path p = fs::absolute(folder, ec);
        st.drives[Upper(letter)] = ec ? folder : os::PathText(p);
    }
    // A drive no setting maps is the host's drive of that letter where the host has drives
    // (Windows), so a path a BBS there writes names the same file for the door; its paths
    // are taken as they are, long names included.
    st.host_drives.clear();
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        if (st.drives.count(letter)) continue;
        if (std::string root = os::HostDrive(letter); !root.empty()) {
            st.drives[letter] = root;
            st.host_drives.insert(letter);
        }
    }
    if (!st.drives.count('C')) st.drives['C'] = os::PathText(fs::current_path(ec));
    st.host_files = settings.host_files;
    st.host_folders = settings.host_folders;
    st.opened.clear();
    st.uses.clear();
    st.skipped.clear();
    st.refused = {};
    st.time_from_ticks = settings.ticks.has_value();
    st.disk_left = settings.disk_full_after;
    st.cut_after.reset();
    SetDosProgram("", {});
}

}  // namespace host

namespace platform {

using host::OpenFile;

static std::uint16_t OpenUntraced(const char* path, std::uint8_t mode, DosHandle& handle) {
    host::Service();
    std::uint8_t access = mode & 0x07;
    std::uint8_t sharing = (mode >> 4) & 0x07;
    if (access > kOpenReadWrite || sharing > 4) return kDosInvalidAccessCode;
    host::Resolved r = host::Resolve(path);
    if (r.error) return r.error;
    if (!r.exists) return kDosFileNotFound;
    if (r.is_dir) return kDosAccessDenied;
    // A FIFO or a device under a file's name would block the open or feed the door for
    // ever: the door finds no file there.
    if (r.special) return host::Skipped(r.host, kDosFileNotFound);
    if (access != kOpenRead && host::ReadOnlyOnHost(r.host)) {
        host::State().refused = {path, os::PathText(r.host), kDosAccessDenied, true};
        return kDosAccessDenied;
    }
    int slot = host::FreeSlot();
    if (slot < 0) return kDosTooManyOpenFiles;
    os::FileAccess how = access == kOpenRead    ? os::FileAccess::kRead
                         : access == kOpenWrite ? os::FileAccess::kWrite
                                                : os::FileAccess::kReadWrite;
    os::SystemError failed = 0;
    os::Handle file = os::OpenFile(os::PathText(r.host).c_str(), how, failed);
    if (!file.Valid()) {
        // Made a FIFO or a device since it was looked at.
        if (failed == os::kNotRegularFile) return host::Skipped(r.host, kDosFileNotFound);
        std::uint16_t error = host::DosErrorOf(failed);
        host::State().refused = {path, os::PathText(r.host), error, false};
        return error;
    }
    host::State().files[slot] = {file, access};
    if (host::State().opened.size() < 64) {
        host::State().opened.emplace_back(path);
        host::State().uses.push_back({os::SizeOfFile(file), 0});
        host::State().files[slot].use = static_cast<int>(host::State().uses.size() - 1);
        if (host::State().watch_opens) host::State().watch_opens();
    }
    handle = static_cast<DosHandle>(slot);
    return kDosOk;
}

static std::uint16_t CreateUntraced(const char* path, std::uint16_t attributes, DosHandle& handle) {
    host::Service();
    host::Resolved r = host::Resolve(path);
    if (r.error) return r.error;
    if (r.bad_name) return kDosPathNotFound;
    if (r.is_dir || (attributes & (kAttrDirectory | kAttrVolume))) return kDosAccessDenied;
    if (r.exists && host::ReadOnlyOnHost(r.host)) return kDosAccessDenied;
    if (r.special) return host::Skipped(r.host, kDosAccessDenied);
    int slot = host::FreeSlot();
    if (slot < 0) return kDosTooManyOpenFiles;
    os::SystemError failed = 0;
    os::Handle file = os::MakeFile(os::PathText(r.host).c_str(), failed);
    if (!file.Valid() && failed == os::kNotRegularFile)
        return host::Skipped(r.host, kDosAccessDenied);
    if (!file.Valid()) return host::DosErrorOf(failed);
    // A file created read-only still gives its creator a handle for writing.
    if (attributes & kAttrReadOnly) os::MakeReadOnly(file);
    host::State().files[slot] = {file, kOpenReadWrite};
    handle = static_cast<DosHandle>(slot);
    return kDosOk;
}

static std::uint16_t ReadUntraced(DosHandle handle, void* buffer, std::uint16_t count,
                                  std::uint16_t& done) {
    host::Service();
    done = 0;
    OpenFile* f = host::Lookup(handle);
    if (!f) return kDosInvalidHandle;
    if (f->access == kOpenWrite) return kDosAccessDenied;
    std::size_t got = 0;
    bool ok = os::ReadFile(f->file, buffer, count, got);
    done = static_cast<std::uint16_t>(got);
    if (f->use >= 0) host::State().uses[static_cast<std::size_t>(f->use)].read += got;
    return ok ? kDosOk : kDosAccessDenied;
}

static std::uint16_t WriteUntraced(DosHandle handle, const void* buffer, std::uint16_t count,
                                   std::uint16_t& done) {
    host::Service();
    done = 0;
    OpenFile* f = host::Lookup(handle);
    if (!f) return kDosInvalidHandle;
    if (f->access == kOpenRead) return kDosAccessDenied;
    if (count == 0) {
        return os::CutFileHere(f->file) ? kDosOk : kDosAccessDenied;
    }
    std::uint64_t want = count;
    auto& cut = host::State().cut_after;
    if (cut) {
        if (want > *cut) {
            want = *cut;
            cut.reset();
        } else {
            *cut -= want;
        }
    }
    auto& left = host::State().disk_left;
    if (left) {
        std::int64_t at = os::SeekFile(f->file, 0, os::SeekFrom::kCurrent);
        std::int64_t size = os::SizeOfFile(f->file);
        if (at < 0 || size < 0) return kDosAccessDenied;
        std::uint64_t inside = size > at ? static_cast<std::uint64_t>(size - at) : 0;
        std::uint64_t grow = std::min(want - std::min(want, inside), *left);
        want = std::min(want, inside) + grow;
        *left -= grow;
    }
    // DOS reports a full disk as a short count.
    std::size_t put = 0;
    bool ok = os::WriteFile(f->file, buffer, want, put);
    done = static_cast<std::uint16_t>(put);
    return ok ? kDosOk : kDosAccessDenied;
}

std::uint16_t DosSeek(DosHandle handle, std::int32_t offset, SeekFrom from,
                      std::uint32_t& position) {
    host::Service();
    OpenFile* f = host::Lookup(handle);
    if (!f) return kDosInvalidHandle;
    std::int64_t base = from == SeekFrom::kStart
                            ? 0
                            : os::SeekFile(f->file, 0,
                                           from == SeekFrom::kCurrent ? os::SeekFrom::kCurrent
                                                                      : os::SeekFrom::kEnd);
    std::int64_t target = base + offset;
    // DOS lets the pointer go anywhere in 32 bits; before the start of the file the host
    // cannot follow, so such a move is refused.
    if (target < 0) return kDosInvalidFunction;
    std::int64_t at = os::SeekFile(f->file, target, os::SeekFrom::kStart);
    if (at < 0) return kDosInvalidFunction;
    position = static_cast<std::uint32_t>(at);
    return kDosOk;
}

static std::uint16_t CloseUntraced(DosHandle handle) {
    host::Service();
    OpenFile* f = host::Lookup(handle);
    if (!f) return kDosInvalidHandle;
    os::CloseFile(f->file);
    *f = OpenFile{};
    return kDosOk;
}

std::uint16_t DosDelete(const char* path) {
    host::Service();
    host::Resolved r = host::Resolve(path);
    if (r.error) return r.error;
    if (!r.exists) return kDosFileNotFound;
    // DOS deletes no folder and no read-only file.
    if (r.is_dir || host::ReadOnlyOnHost(r.host)) return kDosAccessDenied;
    if (os::SystemError e = os::RemoveFile(os::PathText(r.host).c_str()))
        return host::DosErrorOf(e);
    return kDosOk;
}

std::uint16_t DosGetAttributes(const char* path, std::uint16_t& attributes) {
    host::Service();
    attributes = 0;
    host::Resolved r = host::Resolve(path);
    if (r.error) return r.error;
    if (!r.exists) return kDosFileNotFound;
    if (r.special) return host::Skipped(r.host, kDosFileNotFound);
    if (r.is_dir) {
        attributes = kAttrDirectory;
        return kDosOk;
    }
    attributes = kAttrArchive;
    if (host::ReadOnlyOnHost(r.host)) attributes |= kAttrReadOnly;
    return kDosOk;
}

DosTime DosGetTime() {
    host::ThePc().ServicePoint(false);
    if (host::State().time_from_ticks) {
        // DOS keeps the time of day as the BIOS tick count, 1193182 / 65536 ticks a second.
        std::uint64_t ticks = BiosTicks();
        std::uint64_t centis = ticks * 65536ull * 100ull / 1193182ull;
        return {static_cast<std::uint8_t>(centis / 360000 % 24),
                static_cast<std::uint8_t>(centis / 6000 % 60),
                static_cast<std::uint8_t>(centis / 100 % 60),
                static_cast<std::uint8_t>(centis % 100)};
    }
    const os::LocalTime now = os::LocalTimeNow();
    return {static_cast<std::uint8_t>(now.fields.tm_hour),
            static_cast<std::uint8_t>(now.fields.tm_min),
            static_cast<std::uint8_t>(now.fields.tm_sec),
            static_cast<std::uint8_t>(now.nanoseconds / 10'000'000)};
}

std::string_view DosCommandTail() { return host::State().tail; }

char DosEnvironmentAt(std::uint16_t offset) {
    const std::string& env = host::State().environment;
    return offset < env.size() ? env[offset] : '\0';
}

HeapArea DosHeapArea() { return {host::g_heap, host::kHeapSize}; }

[[noreturn]] void DosTerminate(std::uint8_t exit_code) { throw host::ProgramEnd{exit_code}; }

// With PC_TRACE=dos each file call is a line of the trace: what it was asked and its result.
std::uint16_t DosOpen(const char* path, std::uint8_t mode, DosHandle& handle) {
    const std::uint16_t error = OpenUntraced(path, mode, handle);
    if (host::Trace* trace = host::TraceOf(host::ThePc(), host::kTraceDos)) [[unlikely]]
        trace->Line(host::ThePc().Now(), "DOS open %s mode %02X -> %s",
                    host::TracedPath(path).c_str(), mode,
                    host::TracedResult(error, "handle", handle).c_str());
    return error;
}

std::uint16_t DosCreate(const char* path, std::uint16_t attributes, DosHandle& handle) {
    const std::uint16_t error = CreateUntraced(path, attributes, handle);
    if (host::Trace* trace = host::TraceOf(host::ThePc(), host::kTraceDos)) [[unlikely]]
        trace->Line(host::ThePc().Now(), "DOS create %s attributes %02X -> %s",
                    host::TracedPath(path).c_str(), attributes,
                    host::TracedResult(error, "handle", handle).c_str());
    return error;
}

std::uint16_t DosRead(DosHandle handle, void* buffer, std::uint16_t count, std::uint16_t& done) {
    const std::uint16_t error = ReadUntraced(handle, buffer, count, done);
    if (host::Trace* trace = host::TraceOf(host::ThePc(), host::kTraceDos)) [[unlikely]]
        trace->Line(host::ThePc().Now(), "DOS read handle %u %u bytes -> %s", handle, count,
                    host::TracedResult(error, "read", done).c_str());
    return error;
}

std::uint16_t DosWrite(DosHandle handle, const void* buffer, std::uint16_t count,
                       std::uint16_t& done) {
    const std::uint16_t error = WriteUntraced(handle, buffer, count, done);
    if (host::Trace* trace = host::TraceOf(host::ThePc(), host::kTraceDos)) [[unlikely]]
        trace->Line(host::ThePc().Now(), "DOS write handle %u %u bytes -> %s", handle, count,
                    host::TracedResult(error, "written", done).c_str());
    return error;
}

std::uint16_t DosClose(DosHandle handle) {
    const std::uint16_t error = CloseUntraced(handle);
    if (host::Trace* trace = host::TraceOf(host::ThePc(), host::kTraceDos)) [[unlikely]]
        trace->Line(host::ThePc().Now(), "DOS close handle %u -> %s", handle,
                    host::TracedResult(error, nullptr, 0).c_str());
    return error;
}

}  // namespace platform
