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
//
// The DOS programs must fit in 64 KiB, so the reader is kept small: the lines come
// through the runtime's text-file line reading, each format is a table of what its lines
// hold, the fields go straight into the records, and the messages are built in one text.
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
bool g_read_failed = false;

// Defaults of the BBS configuration a drop file does not carry.
constexpr std::uint8_t kStatusFore = 15, kStatusBack = 1, kStatusPageFore = 14;
constexpr std::string_view kHere = ".";          // capture file in the door's current folder
constexpr std::uint8_t kDefaultPageLength = 23;  // a 24-line terminal, one line for the More prompt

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

// The decimal digits at the start of s as a number (0 without any), saturating far beyond
// anything a drop file means; returns how many digits there are.
std::size_t Digits(std::string_view s, std::int32_t& value) {
    std::size_t n = 0;
    std::int32_t v = 0;
    for (; n < s.size() && IsDigit(s[n]); ++n)
        if (v < 100000000) v = v * 10 + (s[n] - '0');
    value = v;
    return n;
}

// A whole decimal number with an optional minus sign, already trimmed; value is left
// alone when s is none.
bool Number(std::string_view s, std::int32_t& value) {
    bool minus = !s.empty() && s.front() == '-';
    if (minus) s.remove_prefix(1);
    std::int32_t v = 0;
    if (s.empty() || Digits(s, v) != s.size()) return false;
    value = minus ? -v : v;
    return true;
}

std::uint8_t ToByte(std::int32_t v) {
    return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

std::int32_t MinutesToSeconds(std::int32_t minutes) {
    constexpr std::int32_t kLimit = 0x7FFFFFFF / 60;
    if (minutes > kLimit) minutes = kLimit;
    if (minutes < -kLimit) minutes = -kLimit;
    return minutes * 60;
}

// "COM2", "COM2:" or "com0:" (already trimmed) -> 2 or 0; -1 for anything else.
std::int32_t ComName(std::string_view s) {
    if (!s.empty() && s.back() == ':') s.remove_suffix(1);
    if (s.size() < 4 || !EqualNoCase({s.data(), 3}, "COM") || s[3] == '-') return -1;
    std::int32_t n = 0;
    if (!Number(Trim({s.data() + 3, s.size() - 3}), n) || n < 0) return -1;
    return n;
}

// The message of every drop-file failure, after "■ Drop file ": \1 stands for the file's
// path (the door's fourth argument), \2 for the next of the numbers, \3 for the word.
struct Message {
    platform::Text text;
    std::int32_t numbers[2];
    const char* word;
    int next = 0;

    void Put(const char* format) {
        for (; *format != '\0'; ++format) {
            switch (*format) {
                case '\1':
                    text += platform::ParamStr(4);
                    break;
                case '\2':
                    text += LongToText(numbers[next++]);
                    break;
                case '\3':
                    Put(word);
                    break;
                default:
                    text += *format;
                    break;
            }
        }
    }
};

[[noreturn]] void DropFatal(const char* format, std::int32_t a = 0, const char* word = "",
                            std::int32_t b = 0) {
    Message m{{}, {a, b}, word};
    m.Put("\xFE Drop file ");
    m.Put(format);
    DoorFatal(m.text);
}

// What a line of a drop file holds.
enum Field : std::uint8_t {
    kSkip,
    kCommType,     // DOOR32.SYS: 0 local, 1 COM port, 2 telnet
    kCommPort,     // DOOR32.SYS: the COM port for comm type 1
    kBaud,         // a number, else 0
    kLockedBaud,   // replaces the line speed when it is a number above 0
    kLeadingBaud,  // the number at the start ("2400 BAUD,N,8,1"), else 0
    kComName,      // COM0 (local) to COM8
    kName,
    kLastName,  // appended to the name after a blank, when there is one
    kInfo,      // the status panel's second text: location, or the handle
    kSecurity,  // a number, else 0
    kMinutes,   // a number is required
    kSeconds,   // when a number; else the next line's minutes count
    kMinutesUnlessSeconds,
    kEmulation,       // a number is required: 0 plain text, above 0 ANSI
    kGraphicsGR,      // "GR" for ANSI
    kGraphicsNumber,  // a number above 0 for ANSI
    kPageLength,      // a number above 0, else the default
};

constexpr Field kDoor32Fields[] = {kCommType, kCommPort, kBaud,     kSkip,    kSkip,
                                   kName,     kInfo,     kSecurity, kMinutes, kEmulation};
constexpr Field kDoorSysFields[] = {kComName,
                                    kBaud,
                                    kSkip,
                                    kSkip,
                                    kLockedBaud,
                                    kSkip,
                                    kSkip,
                                    kSkip,
                                    kSkip,
                                    kName,
                                    kInfo,
                                    kSkip,
                                    kSkip,
                                    kSkip,
                                    kSecurity,
                                    kSkip,
                                    kSkip,
                                    kSeconds,
                                    kMinutesUnlessSeconds,
                                    kGraphicsGR,
                                    kPageLength};
constexpr Field kDorInfoFields[] = {kSkip,        kSkip,           kSkip,     kComName,
                                    kLeadingBaud, kSkip,           kName,     kLastName,
                                    kInfo,        kGraphicsNumber, kSecurity, kMinutes};

struct Layout {
    const Field* fields;
    std::uint8_t count;
    std::uint8_t needed;  // the last line the door cannot do without
    const char* name;
};

template <std::size_t N>
constexpr Layout MakeLayout(const Field (&fields)[N], std::uint8_t needed, const char* name) {
    return {fields, static_cast<std::uint8_t>(N), needed, name};
}

// Indexed by DropFormat - 1.
constexpr Layout kLayouts[] = {MakeLayout(kDoor32Fields, 10, "DOOR32.SYS"),
                               MakeLayout(kDoorSysFields, 20, "DOOR.SYS"),
                               MakeLayout(kDorInfoFields, 12, "DORINFOn.DEF")};
static_assert(sizeof(kLayouts) / sizeof(kLayouts[0]) == static_cast<int>(DropFormat::kDorInfo),
              "one layout for each drop file format, in the enum's order");

// The text file's reading slot: a failed read ends the file, and the door says so once
// the lines before it are read.
std::uint16_t ReadOrStop(platform::TextFile& file) {
    file.buf_end = 0;
    if (platform::DosRead(file.handle, file.buf, file.buf_size, file.buf_end) != platform::kDosOk) {
        g_read_failed = true;
        file.buf_end = 0;
    }
    return platform::kDosOk;
}

// Reads a drop file's lines and keeps the caller's values that are not strings, with
// their defaults; the strings go straight into DoorInfo. The values come first, close to
// the object's start, where the 16-bit code reaches them with the shortest offsets.
struct Reader {
    int line = 0;
    std::int32_t type = 0;
    bool seconds_given = false;
    bool local = true;
    bool ansi = false;
    std::uint8_t com = 0;
    std::int32_t baud = 0;
    std::int32_t security = 0;
    std::int32_t seconds = 0;
    std::int32_t page_length = kDefaultPageLength;
    platform::Text text;
    platform::TextFile file;

    [[noreturn]] void Bad(const char* why) const {
        DropFatal("not understood: \1\r\n\xFE Line \2: \3", line, why);
    }

    void SetCom(std::int32_t n) {
        if (n > 8) Bad("the door drives COM1 to COM8 (COM0 is a local call)");
        local = n == 0;
        com = static_cast<std::uint8_t>(n);
    }

    void Take(Field field, std::string_view v) {
        std::int32_t n = 0;
        const bool number = Number(v, n);
        switch (field) {
            case kSkip:
                break;
            case kCommType:
                if (!number || n < 0 || n > 2)
                    Bad("the comm type is not 0 (local), 1 (COM port) or 2 (telnet)");
                type = n;
                break;
            // A telnet caller's socket is the machine's business: it puts the connection
            // on COM1, the port the door then drives.
            case kCommPort:
                if (type != 0) SetCom(type == 2 ? 1 : number && n > 0 ? n : 9);
                break;
            case kBaud:
                baud = n;
                break;
            case kLockedBaud:
                if (n > 0) baud = n;
                break;
            case kLeadingBaud:
                Digits(v, baud);
                break;
            case kComName:
                n = ComName(v);
                if (n < 0) Bad("the COM port is not COM0 (local) to COM8");
                SetCom(n);
                break;
            case kName:
                DoorInfo.SetString(info::kUserName, info::kUserNameRoom, v);
                break;
            case kLastName:
                if (!v.empty()) {
                    AppendName(' ');
                    for (char c : v) AppendName(c);
                }
                break;
            case kInfo:
                DoorInfo.SetString(info::kUserInfo, info::kUserInfoRoom, v);
                break;
            case kSecurity:
                security = n;
                break;
            case kSeconds:
                seconds_given = number;
                if (number) seconds = n;
                break;
            case kMinutesUnlessSeconds:
                if (seconds_given) break;
                [[fallthrough]];
            case kMinutes:
                if (!number) Bad("the minutes left are no number");
                seconds = MinutesToSeconds(n);
                break;
            case kEmulation:
                if (!number || n < 0) Bad("the emulation is not 0 (plain text) or 1 (ANSI)");
                ansi = n > 0;
                break;
            case kGraphicsGR:
                ansi = EqualNoCase(v, "GR");
                break;
            case kGraphicsNumber:
                ansi = n > 0;
                break;
            case kPageLength:
                if (n > 0) page_length = n;
                break;
        }
    }

    // The name field is cut to its room, as a name set whole would be.
    static void AppendName(char c) {
        std::uint8_t& len = DoorInfo.bytes[info::kUserName];
        if (len < info::kUserNameRoom - 1)
            DoorInfo.bytes[info::kUserName + 1 + len++] = static_cast<std::uint8_t>(c);
    }

    // Lines end at CR LF, LF or CR and a Ctrl-Z ends the file: the runtime's line reading,
    // over a handle opened here so that a file that cannot be opened or read gets the
    // door's own message. Only the lines the format uses are read, and a line longer than
    // 255 characters, far past any field, is refused: whatever the file holds, the reading
    // is bounded. A file long enough fills the records.
    [[gnu::noinline]] void Read(const platform::Text& path, const Layout& layout) {
        platform::AssignText(file, path);
        if (platform::DosOpen(file.name, platform::kOpenRead | platform::kShareDenyNone,
                              file.handle) != platform::kDosOk)
            DropFatal("cannot be opened: \1");
        file.mode = platform::TextMode::kInput;
        file.in_out = ReadOrStop;

        DoorInfo.bytes.fill(0);
        while (line < layout.count && !platform::EofText(file)) {
            ++line;
            if (!platform::ReadLinePiece(file, text)) Bad("longer than any line of the format");
            Take(layout.fields[line - 1], Trim(text));
        }
        platform::DosClose(file.handle);
        if (g_read_failed) DropFatal("cannot be read: \1");
        if (line < layout.needed)
            DropFatal(
                "too short: \1\r\n\xFE It ends after line \2; the door reads a \3 up to line \2",
                line, layout.name, layout.needed);
        Store();
    }

    void Store() const {
        BbsConfig.bytes.fill(0);
        BbsConfig.Set<cfg::kDoorFileDir, cfg::kDoorFileDirRoom>(kHere);
        BbsConfig.Set<cfg::kCaptureDir, cfg::kCaptureDirRoom>(kHere);
        BbsConfig.Set<cfg::kComPort>(com);
        BbsConfig.Set<cfg::kStatusFore>(kStatusFore);
        BbsConfig.Set<cfg::kStatusBack>(kStatusBack);
        BbsConfig.Set<cfg::kStatusPageFore>(kStatusPageFore);

        DoorInfo.SetByte(info::kPageLength, ToByte(page_length));
        DoorInfo.SetByte(info::kSecurityLevel, ToByte(security));
        DoorInfo.SetSecondsAllowed(seconds);
        DoorInfo.SetFlag(info::kStatusLineOn, true);
        DoorInfo.SetString(info::kGraphicsCode, info::kGraphicsCodeRoom, ansi ? "ANS" : "ASC");
        DoorInfo.SetFlag(info::kLocalMode, local);
        DoorInfo.SetInt32(info::kBaudRate, local ? 0 : baud);
    }
};

}  // namespace

DropFormat DropFormatOf(std::string_view path) {
    std::string_view name = path;
    for (std::size_t i = path.size(); i > 0; --i) {
        char c = path[i - 1];
        if (c == '\\' || c == '/' || c == ':') {
            name.remove_prefix(i);
            break;
        }
    }
    if (EqualNoCase(name, "DOOR32.SYS")) return DropFormat::kDoor32;
    if (EqualNoCase(name, "DOOR.SYS")) return DropFormat::kDoorSys;
    // DORINFOn.DEF: the node as a digit or letter, or two or three digits on hosts that
    // allow longer names; some BBSes write DORINFO.DEF for every node.
    constexpr std::size_t kStem = 7, kExt = 4;  // "DORINFO", ".DEF"
    const std::size_t size = name.size();
    if (size < kStem + kExt || size > kStem + 3 + kExt ||
        !EqualNoCase({name.data(), kStem}, "DORINFO") ||
        !EqualNoCase({name.data() + size - kExt, kExt}, ".DEF"))
        return DropFormat::kNone;
    for (std::size_t i = kStem; i < size - kExt; ++i) {
        char u = UpperChar(name[i]);
        if (!IsDigit(u) && (u < 'A' || u > 'Z')) return DropFormat::kNone;
    }
    return DropFormat::kDorInfo;
}

bool ReadDropFile() {
    if (platform::ParamCount() < 4) return false;
    // A path too long for DOS is not cut (that would name another file): FileExists
    // refuses it and the door says the drop file is not there.
    const platform::Text path = platform::ParamStr(4);
    const DropFormat format = DropFormatOf(path);
    if (format == DropFormat::kNone) return false;
    const Layout& layout = kLayouts[static_cast<int>(format) - 1];

    if (!FileExists(path)) DropFatal("not found: \1");
    Reader reader;
    reader.Read(path, layout);
    g_from_drop_file = true;
    return true;
}

bool CallerFromDropFile() { return g_from_drop_file; }

}  // namespace door
