// Drop files: the plain-text caller descriptions that BBSes hand a door. The door reads
// the lines it needs, checks the ones it cannot do without, and gives everything else the
// value a sysop would expect.
//
//   DOOR32.SYS (11 lines): 1 comm type (0 local, 1 COM port, 2 telnet socket), 2 the COM
//     port number or the socket handle, 3 line speed, 6 real name, 7 handle, 8 security
//     level, 9 minutes left, 10 emulation (0 plain text, 1-4 ANSI or an ANSI superset).
//   DOOR.SYS (52 lines, or the shorter forms): 1 COMn: (COM0: local), 2 line speed,
//     5 the locked port speed when it is a number, 10 name, 11 calling from, 15 security
//     level, 18 seconds left (19 minutes left when 18 is no number), 20 GR for graphics,
//     21 page length.
//   DORINFOn.DEF (13 lines): 4 COMn (COM0 local), 5 "speed BAUD,N,8,1", 7 and 8 first
//     and last name, 9 home town, 10 graphics (0 plain text, else ANSI), 11 security
//     level, 12 minutes left.
#include "door/dropfile.h"

#include "door/records.h"
#include "door/startup.h"
#include "door/state.h"
#include "door/util.h"
#include "platform/dos.h"
#include "platform/runtime.h"

namespace door {

namespace {

bool g_from_drop_file = false;

// What the door takes from a drop file; the initial values are the defaults.
struct Caller {
    bool local = true;
    std::uint8_t com = 0;
    std::int32_t baud = 0;
    platform::Text name;
    platform::Text info;  // the status panel's second text: location, or the handle
    std::int32_t security = 0;
    std::int32_t seconds = 0;
    bool ansi = false;
    std::int32_t page_length = 23;  // a 24-line terminal, one line for the More prompt
};

// Defaults of the BBS configuration a drop file does not carry.
constexpr std::uint8_t kStatusFore = 15, kStatusBack = 1, kStatusPageFore = 14;
constexpr std::string_view kHere = ".";  // capture file in the door's current folder

constexpr char kCtrlZ = 0x1A;

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (UpperChar(a[i]) != UpperChar(b[i])) return false;
    return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// A whole decimal number with an optional minus sign; the value saturates far beyond
// anything a drop file means.
bool Number(std::string_view s, std::int32_t& value) {
    s = Trim(s);
    bool minus = !s.empty() && s.front() == '-';
    if (minus) s.remove_prefix(1);
    if (s.empty()) return false;
    std::int32_t v = 0;
    for (char c : s) {
        if (!IsDigit(c)) return false;
        if (v < 100000000) v = v * 10 + (c - '0');
    }
    value = minus ? -v : v;
    return true;
}

// The number at the start of a text ("2400 BAUD,N,8,1"), 0 when there is none.
std::int32_t LeadingNumber(std::string_view s) {
    s = Trim(s);
    std::size_t n = 0;
    while (n < s.size() && IsDigit(s[n])) ++n;
    std::int32_t v = 0;
    return Number(s.substr(0, n), v) ? v : 0;
}

std::uint8_t ToByte(std::int32_t v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

std::int32_t MinutesToSeconds(std::int32_t minutes) {
    constexpr std::int32_t kLimit = 0x7FFFFFFF / 60;
    if (minutes > kLimit) minutes = kLimit;
    if (minutes < -kLimit) minutes = -kLimit;
    return minutes * 60;
}

// "COM2", "COM2:" or "com0:" -> 2 or 0; -1 for anything else.
int ComName(std::string_view s) {
    s = Trim(s);
    if (!s.empty() && s.back() == ':') s.remove_suffix(1);
    if (s.size() < 4 || !EqualNoCase(s.substr(0, 3), "COM")) return -1;
    std::int32_t n = 0;
    if (!Number(s.substr(3), n) || n < 0 || s[3] == '-') return -1;
    return n > 255 ? 255 : static_cast<int>(n);
}

// The lines of a drop file as the BBS wrote them: CR LF, LF or CR ends a line, a Ctrl-Z
// ends the file, a line longer than 255 characters is cut.
class DropLines {
public:
    explicit DropLines(const platform::Text& path) {
        char name[platform::kPathRoom];
        path.CopyZ(name, sizeof name);
        open_ = platform::DosOpen(name, platform::kOpenRead | platform::kShareDenyNone, handle_) ==
                platform::kDosOk;
        ended_ = !open_;
    }
    ~DropLines() {
        if (open_) platform::DosClose(handle_);
    }
    DropLines(const DropLines&) = delete;
    DropLines& operator=(const DropLines&) = delete;

    bool Opened() const { return open_; }
    bool Failed() const { return failed_; }
    int Count() const { return count_; }

    bool Next(platform::Text& line) {
        line = platform::Text();
        if (ended_) return false;
        bool any = false;
        for (;;) {
            int c = Byte();
            if (c < 0 || c == kCtrlZ) {
                ended_ = true;
                break;
            }
            any = true;
            if (c == '\n') break;
            if (c == '\r') {
                if (Peek() == '\n') Byte();
                break;
            }
            line += static_cast<char>(c);
        }
        if (!any) return false;
        ++count_;
        return true;
    }

private:
    int Peek() {
        if (pos_ == end_ && !Fill()) return -1;
        return static_cast<unsigned char>(buf_[pos_]);
    }
    int Byte() {
        int c = Peek();
        if (c >= 0) ++pos_;
        return c;
    }
    bool Fill() {
        std::uint16_t done = 0;
        if (platform::DosRead(handle_, buf_, sizeof buf_, done) != platform::kDosOk) failed_ = true;
        pos_ = 0;
        end_ = failed_ ? 0 : done;
        return end_ > 0;
    }

    platform::DosHandle handle_ = 0;
    bool open_ = false, ended_ = false, failed_ = false;
    char buf_[128] = {};
    std::uint16_t pos_ = 0, end_ = 0;
    int count_ = 0;
};

constexpr std::string_view kBlock = "\xFE ";

// Every drop-file failure: what went wrong with which file, and on a second line the
// detail when there is one.
[[noreturn]] void DropFatal(std::string_view what, const platform::Text& path,
                            const platform::Text& detail = platform::Text()) {
    platform::Text message = platform::Text(kBlock) + what + path;
    if (!detail.Empty()) message = message + "\r\n" + kBlock + detail;
    DoorFatal(message);
}

[[noreturn]] void NotUnderstood(const platform::Text& path, int line, std::string_view why) {
    DropFatal("Drop file not understood: ", path, platform::Text("Line ") + LongToText(line) + ": " + why);
}

struct Reader {
    const platform::Text& path;
    DropLines& in;
    Caller& caller;

    void Bad(std::string_view why) const { NotUnderstood(path, in.Count(), why); }

    // The time left: a number is required.
    void Time(std::string_view v, bool minutes) const {
        std::int32_t t = 0;
        if (!Number(v, t)) Bad(minutes ? "the minutes left are no number" : "the seconds left are no number");
        caller.seconds = minutes ? MinutesToSeconds(t) : t;
    }
    void ComPort(std::string_view v) const {
        int com = ComName(v);
        if (com < 0) Bad("the COM port is not COM0 (local) to COM8");
        SetCom(com);
    }
    void SetCom(int com) const {
        if (com > 8) Bad("the door drives COM1 to COM8 (COM0 is a local call)");
        caller.local = com == 0;
        caller.com = static_cast<std::uint8_t>(com);
    }
    void Security(std::string_view v) const {
        std::int32_t s = 0;
        if (Number(v, s)) caller.security = s;
    }
    void PageLength(std::string_view v) const {
        std::int32_t p = 0;
        if (Number(v, p) && p > 0) caller.page_length = p;
    }
};

void ReadDoor32(Reader& r) {
    platform::Text line;
    std::int32_t type = -1;
    while (r.in.Next(line)) {
        std::string_view v = Trim(line);
        std::int32_t n = 0;
        switch (r.in.Count()) {
            case 1:
                if (!Number(v, type) || type < 0 || type > 2)
                    r.Bad("the comm type is not 0 (local), 1 (COM port) or 2 (telnet)");
                break;
            case 2:
                // A telnet caller's socket is the machine's business: it puts the
                // connection on COM1, the port the door then drives.
                if (type == 2) r.SetCom(1);
                if (type == 1) r.SetCom(Number(v, n) && n > 0 ? n : 9);
                break;
            case 3: r.caller.baud = Number(v, n) ? n : 0; break;
            case 6: r.caller.name = v; break;
            case 7: r.caller.info = v; break;
            case 8: r.Security(v); break;
            case 9: r.Time(v, true); break;
            case 10:
                if (!Number(v, n) || n < 0) r.Bad("the emulation is not 0 (plain text) or 1 (ANSI)");
                r.caller.ansi = n > 0;
                break;
            default: break;
        }
    }
}

void ReadDoorSys(Reader& r) {
    platform::Text line;
    std::int32_t dte = 0;
    bool seconds_given = false;
    while (r.in.Next(line)) {
        std::string_view v = Trim(line);
        std::int32_t n = 0;
        switch (r.in.Count()) {
            case 1: r.ComPort(v); break;
            case 2: r.caller.baud = Number(v, n) ? n : 0; break;
            case 5: dte = Number(v, n) ? n : 0; break;
            case 10: r.caller.name = v; break;
            case 11: r.caller.info = v; break;
            case 15: r.Security(v); break;
            case 18: seconds_given = Number(v, n); if (seconds_given) r.caller.seconds = n; break;
            case 19: if (!seconds_given) r.Time(v, true); break;
            case 20: r.caller.ansi = EqualNoCase(v, "GR"); break;
            case 21: r.PageLength(v); break;
            default: break;
        }
    }
    if (dte > 0) r.caller.baud = dte;
}

void ReadDorInfo(Reader& r) {
    platform::Text line;
    while (r.in.Next(line)) {
        std::string_view v = Trim(line);
        std::int32_t n = 0;
        switch (r.in.Count()) {
            case 4: r.ComPort(v); break;
            case 5: r.caller.baud = LeadingNumber(v); break;
            case 7: r.caller.name = v; break;
            case 8:
                if (!v.empty()) {
                    r.caller.name += ' ';
                    r.caller.name += v;
                }
                break;
            case 9: r.caller.info = v; break;
            case 10: r.caller.ansi = Number(v, n) && n > 0; break;
            case 11: r.Security(v); break;
            case 12: r.Time(v, true); break;
            default: break;
        }
    }
}

struct FormatInfo {
    void (*read)(Reader&);
    int lines_needed;  // the last line the door cannot do without
    std::string_view name;
};

FormatInfo InfoOf(DropFormat f) {
    switch (f) {
        case DropFormat::kDoor32: return {ReadDoor32, 10, "DOOR32.SYS"};
        case DropFormat::kDoorSys: return {ReadDoorSys, 20, "DOOR.SYS"};
        default: return {ReadDorInfo, 12, "DORINFOn.DEF"};
    }
}

void Store(const Caller& c) {
    BbsConfig.bytes.fill(0);
    BbsConfig.SetString(cfg::kDoorFileDir, cfg::kDoorFileDirRoom, kHere);
    BbsConfig.SetString(cfg::kCaptureDir, cfg::kCaptureDirRoom, kHere);
    BbsConfig.SetByte(cfg::kComPort, c.com);
    BbsConfig.SetByte(cfg::kStatusFore, kStatusFore);
    BbsConfig.SetByte(cfg::kStatusBack, kStatusBack);
    BbsConfig.SetByte(cfg::kStatusPageFore, kStatusPageFore);

    DoorInfo.bytes.fill(0);
    DoorInfo.SetString(info::kUserName, info::kUserNameRoom, c.name);
    DoorInfo.SetString(info::kUserInfo, info::kUserInfoRoom, c.info);
    DoorInfo.SetByte(info::kPageLength, ToByte(c.page_length));
    DoorInfo.SetByte(info::kSecurityLevel, ToByte(c.security));
    DoorInfo.SetSecondsAllowed(c.seconds);
    DoorInfo.SetFlag(info::kStatusLineOn, true);
    DoorInfo.SetString(info::kGraphicsCode, info::kGraphicsCodeRoom, c.ansi ? "ANS" : "ASC");
    DoorInfo.SetFlag(info::kLocalMode, c.local);
    DoorInfo.SetInt32(info::kBaudRate, c.local ? 0 : c.baud);
}

}  // namespace

DropFormat DropFormatOf(std::string_view path) {
    std::size_t cut = path.find_last_of("\\/:");
    std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
    if (EqualNoCase(name, "DOOR32.SYS")) return DropFormat::kDoor32;
    if (EqualNoCase(name, "DOOR.SYS")) return DropFormat::kDoorSys;
    // DORINFOn.DEF: the node as a digit or letter, or two or three digits on hosts that
    // allow longer names; some BBSes write DORINFO.DEF for every node.
    constexpr std::string_view kStem = "DORINFO", kExt = ".DEF";
    if (name.size() < kStem.size() + kExt.size() || name.size() > kStem.size() + 3 + kExt.size())
        return DropFormat::kNone;
    if (!EqualNoCase(name.substr(0, kStem.size()), kStem) ||
        !EqualNoCase(name.substr(name.size() - kExt.size()), kExt))
        return DropFormat::kNone;
    for (char c : name.substr(kStem.size(), name.size() - kStem.size() - kExt.size())) {
        char u = UpperChar(c);
        if (!IsDigit(u) && (u < 'A' || u > 'Z')) return DropFormat::kNone;
    }
    return DropFormat::kDorInfo;
}

namespace {

// Out of line: its texts would otherwise sit in ReadDropFile's frame under every line read.
[[noreturn, gnu::noinline]] void TooShort(const platform::Text& path, int count, const FormatInfo& f) {
    DropFatal("Drop file too short: ", path,
              platform::Text("It ends after line ") + LongToText(count) + "; the door reads a " +
                  f.name + " up to line " + LongToText(f.lines_needed));
}

}  // namespace

bool ReadDropFile() {
    if (platform::ParamCount() < 4) return false;
    // A path too long for DOS is not cut (that would name another file): FileExists
    // refuses it and the door says the drop file is not there.
    const platform::Text path = platform::ParamStr(4);
    DropFormat format = DropFormatOf(path);
    if (format == DropFormat::kNone) return false;
    FormatInfo f = InfoOf(format);

    if (!FileExists(path)) DropFatal("Drop file not found: ", path);
    DropLines in(path);
    if (!in.Opened()) DropFatal("Drop file cannot be opened: ", path);
    Caller caller;
    Reader reader{path, in, caller};
    f.read(reader);
    if (in.Failed()) DropFatal("Drop file cannot be read: ", path);
    if (in.Count() < f.lines_needed) TooShort(path, in.Count(), f);
    Store(caller);
    g_from_drop_file = true;
    return true;
}

bool CallerFromDropFile() { return g_from_drop_file; }

}  // namespace door
